#include "gui/meter_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include "common/sound_cards.h"
#include "gui/details_window_base.h"
#include "gui/device_notice.h"
#include "gui/fonts.h"
#include "gui/meter_menu.h"
#include "gui/sound_card_choice.h"
#include "gui/text.h"
#include "gui/user_settings.h"
#include "gui/widgets.h"

namespace meters::gui {

MeterWindow::MeterWindow(const Frame& frame, Boxes boxes, Launcher launcher)
    : program_name_(frame.program),
      caption_(frame.caption),
      simulated_(frame.simulated),
      guard_(frame.box_title, std::move(boxes)),
      launcher_(std::move(launcher)),
      dispatcher_([this](const std::function<void()>& task) {
        // A block's handling may change labels before it fails: the labels are copied whatever
        // the task's end (every block, the left-behind ones included).
        guard_.Run(task);
        ShowDisplay();
      }) {
  if (frame.init_art != nullptr) frame.init_art();
  InitSharedArt();
  guard_.set_parent(this);
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(frame.caption);
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (frame.stay_on_top) flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
  setWindowIcon(SvgIcon(frame.icon));
  setFont(SansSerif8());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, FaceColor());
  setPalette(palette);
  setFixedSize(frame.client);
  list_sound_cards = [need = frame.need_playback] { return UsableSoundCardList(need); };
  make_devices = MakeAudioDevices;
}

MeterWindow::~MeterWindow() {
  Detach();
}

void MeterWindow::Attach(MeterProgram& program, std::unique_ptr<DetailsWindowBase> details) {
  program_ = &program;
  program.precise_display = UserSettings(program_name_).value(kPreciseKey, false).toBool();
  details_ = std::move(details);
  details_->setWindowIcon(windowIcon());
  block_subscription_ = program.blocks.Add([this] { OnBlock(); });
  // A lost device is told once per loss; the window stays, and measures again after a
  // restart of the generator (ommix) or a rate switch (hertzo).
  program.on_device_error = [this](const AppError& error) { guard_.Run([&] { throw error; }); };
  program.on_recording_end = [this] {
    TellRecordingEnded(program_->device_name(), *details_, guard_);
  };
  WatchForSilence(this, [this] {
    if (program_ != nullptr) program_->capture().CheckSilence(silence_limit);
  });
  ShowDeviceInCaption();
  qApp->installEventFilter(this);
}

void MeterWindow::ShowDeviceInCaption() {
  setWindowTitle(CaptionOnDevice(caption_, program_->device_name()));
}

void MeterWindow::Detach() {
  qApp->removeEventFilter(this);
  // The details window goes before the program whose blocks it reads.
  if (program_ != nullptr) {
    block_subscription_.Cancel();
    program_->on_recording_end = nullptr;
  }
  details_.reset();
  program_ = nullptr;
}

void MeterWindow::SetPreciseDisplay(std::optional<bool> given) {
  QSettings settings = UserSettings(program_name_);
  if (given) settings.setValue(kPreciseKey, *given);
  program_->precise_display = settings.value(kPreciseKey, false).toBool();
  ShowDisplay();
}

void MeterWindow::Handle(const std::function<void()>& handler) {
  ReadWidgets();
  guard_.Run(handler);
  SyncControls();
  ShowDisplay();
}

void MeterWindow::OpenMixer() {
  OpenRecordingMixer(launcher_, program_name_, guard_, this);
}

void MeterWindow::OpenDetails() {
  details_->Open(this);
}

void MeterWindow::SetStartNotice(const std::string& text) {
  details_->SetSoundCard(FromUtf8(program_->device_name() + " — " + text));
}

void MeterWindow::ChooseSoundCard() {
  AskAndSwitchSoundCard(this, program_name_, guard_, list_sound_cards, program_->device_name(),
                        [this](const std::string& name) { SwitchSoundCard(name); });
}

void MeterWindow::SwitchSoundCard(const std::string& name) {
  Handle([&] {
    AudioDevices devices = make_devices(name);  // a name that makes none is bad usage
    if (!OpenDevices([&] { program_->SwitchDevices(std::move(devices)); })) return;
    RememberSoundCard(program_name_, name);
    details_->SetSoundCard(FromUtf8(program_->device_name()));
    ShowDeviceInCaption();
  });
}

bool MeterWindow::OpenDevices(const std::function<void()>& open) {
  BeginOpening();
  try {
    TellOnConsole(open);
  } catch (const AppError& e) {
    if (EndOpening(&e)) return false;
    throw;
  }
  EndOpening(nullptr);
  return true;
}

bool MeterWindow::EndOpening(const AppError*) {
  return false;
}

void MeterWindow::TellOnConsole(const std::function<void()>& open) const {
  try {
    open();
  } catch (const AppError& e) {
    PrintConsoleLine(std::string(program_name_) + ": " + ConsoleErrorText(e));
    throw;
  }
}

std::optional<QString> MeterWindow::TakeStartNotice(bool rate_told) {
  const CaptureDevice& capture = program_->capture();
  if (start_notice_told_ || !capture.is_open() || !capture.error()) return std::nullopt;
  if (rate_told && capture.error()->kind() == AppError::Kind::kRateRefused) return std::nullopt;
  start_notice_told_ = true;
  const DeviceNotice notice = NoRecordingNotice(program_name_, *capture.error(), simulated_);
  PrintConsoleLine(notice.console_line);
  return notice.window_text;
}

void MeterWindow::ShowLater(const QString& text) {
  QTimer::singleShot(0, this, [this, text] {
    guard_.Run([&] { throw AppError::WithWindowText("", text.toStdString()); });
  });
}

void MeterWindow::SaveWithoutDisplay() {
  ReadWidgets();
  program_->FormClose();
}

void MeterWindow::closeEvent(QCloseEvent* event) {
  ReadWidgets();
  if (guard_.Run([this] { program_->FormClose(); })) {
    event->accept();
  } else {
    event->ignore();  // the settings could not be written: the window stays open
  }
}

void MeterWindow::ShowMenu(const QPoint& global) {
  MeterMenuActions actions;
  actions.details = [this] { OpenDetails(); };
  actions.sweep = open_sweep;
  actions.precise = [this](bool on) { SetPreciseDisplay(on); };
  actions.precise_on = program_->precise_display;
  actions.sound_card = [this] { ChooseSoundCard(); };
  actions.help = [this] { Handle([this] { ShowHelp(); }); };
  ShowMeterMenu(this, global, actions);
}

bool MeterWindow::FirstToSee(QObject* watched) const {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != this) return false;
  return widget == QApplication::focusWidget() ||
         (QApplication::focusWidget() == nullptr && widget == this);
}

bool MeterWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  const bool here = widget != nullptr && widget->window() == this;
  if (event->type() == QEvent::ContextMenu && here && qobject_cast<QLineEdit*>(widget) == nullptr) {
    // A right click anywhere on the window opens its menu; the edits keep their own.
    ShowMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }
  if (event->type() == QEvent::KeyPress && here) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_F2) {
      OpenDetails();
      return true;
    }
    // Key preview: F1 opens help whatever control has the focus, and still reaches it.
    if (key == Qt::Key_F1 && FirstToSee(watched)) {
      Handle([this] { ShowHelp(); });
      return false;
    }
  }
  return WindowEvent(watched, event);
}

bool MeterWindow::WindowEvent(QObject* watched, QEvent* event) {
  return QWidget::eventFilter(watched, event);
}

}  // namespace meters::gui
