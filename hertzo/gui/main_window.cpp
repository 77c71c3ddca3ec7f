#include "hertzo/gui/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <algorithm>

#include "common/error.h"
#include "gui/fonts.h"
#include "gui/meter_menu.h"
#include "gui/sound_card_choice.h"
#include "gui/text.h"
#include "gui/widgets.h"
#include "gui/window_place.h"
#include "hertzo/core/operations.h"
#include "hertzo/gui/details_window.h"

// Kept outside the namespaces: Q_INIT_RESOURCE declares the resource's initialiser where it is
// expanded, and within a namespace that name would not link.
static void InitHertzoArtResource() {
  Q_INIT_RESOURCE(hertzo_art);
}

namespace hertzo::gui {

// The shared widgets, fonts and colours of both meters, by their short names.
using namespace meters::gui;  // NOLINT(google-build-using-namespace)

namespace {

// A panel and both labels on it share one hint, so the tip is the same wherever the pointer rests.
constexpr const char* kLeftHint = "Левый канал стерео входа";
constexpr const char* kRightHint = "Правый канал стерео входа";

// A channel's display (or the calibration panel in the right one's place) on `parent`.
BevelPanel* Display(QWidget* parent, const char* name, int top, const char* hint) {
  auto* panel = Named(new BevelPanel(parent), name, hint);
  Place(panel, 8, top, 137, 39);
  return panel;
}

// The captions of the help button and the arrows.
QFont Bold13() {
  QFont font = meters::gui::SansSerif8(true);
  font.setPixelSize(13);
  return font;
}

}  // namespace

TForm2::TForm2() : HelpBrowserWindow(QStringLiteral("Помощь"), Caption::kFixed) {
  setObjectName(QStringLiteral("Form2"));
  // Only a first size; FormShow later sets the outer rectangle, frame included.
  resize(kOuterSize);
}

void TForm2::FormShow(const QWidget& main) {
  // Worked out again once the help window's frame is known, from the main window's frame then;
  // beside the main window on another side where the details window stands there.
  const QWidget* form = &main;
  meters::gui::PlaceOuter(this, [this, form](const QMargins&) {
    const QScreen* screen = form->screen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    return meters::gui::ClearOfOthers(*this, form,
                                      OuterRect(meters::gui::OuterGeometry(*form), area));
  });
}

// Puts the help window to the right of the main one with their tops level, or below it when the
// right edge would leave the screen. QRect::right() is the last pixel inside: a main window at x
// 463 and 260 wide has right() 722, so help starts at 723.
QRect TForm2::OuterRect(const QRect& main_outer, const QRect& area) {
  QRect rect(main_outer.topRight() + QPoint(1, 0), kOuterSize);
  if (area.isEmpty() || rect.right() <= area.right()) return rect;
  // Below, the left edges line up unless that runs off the right: with area.right() 1919 and a
  // width of 600, left is at most 1320, and the last pixel is 1919.
  rect.moveTopLeft(QPoint(std::min(main_outer.left(), area.right() + 1 - rect.width()),
                          main_outer.bottom() + 1));
  // A screen too small even for that: whole on the screen where it fits, its corner on it.
  rect.moveBottom(std::min(rect.bottom(), area.bottom()));
  // The left and top limits come last, so that on a screen smaller than the window the top left
  // corner wins over the right and bottom edges.
  rect.moveLeft(std::max(rect.left(), area.left()));
  rect.moveTop(std::max(rect.top(), area.top()));
  return rect;
}

TForm1::TForm1(meters::AudioDevices devices, meters::gui::Boxes boxes,
               meters::gui::Launcher launcher)
    : MeterWindow({.program = "hertzo",
                   .caption = QStringLiteral("Частотомер"),
                   .box_title = QStringLiteral("Частотомер"),
                   .icon = QStringLiteral(":/hertzo/hertzo.svg"),
                   .client = QSize(kClientWidth, kClientHeight),
                   .stay_on_top = true,
                   .need_playback = false,
                   .init_art = InitHertzoArtResource,
                   .simulated = "sim:f1=1500,f2=440"},
                  std::move(boxes), std::move(launcher)),
      program_(std::move(devices), dispatcher()) {
  Build();
  // The labels keep their design captions until the first block is measured; the
  // dispatcher's guard copies them after every task.
  auto details = std::make_unique<DetailsWindow>(program_, guard());
  details_ = details.get();
  Attach(program_, std::move(details));
  SyncControls();
}

TForm1::~TForm1() {
  Detach();
}

void TForm1::OnBlock() {
  measured_ = true;
  details_->OnBlock();
}

void TForm1::Build() {
  auto* panel2 = Named(new BevelPanel(this), "Panel2");
  Place(panel2, 0, 4, 249, 93);
  BuildDisplays(panel2);
  BuildCalibrationPanel(panel2);
  BuildSensitivity(panel2);
  BuildButtons(panel2);
  BuildRateChoice(panel2);
  BuildStatusLine(panel2);
  setTabOrder(combo_box1_, track_bar1_);
  setTabOrder(track_bar1_, edit1_);
  setTabOrder(edit1_, up_down1_);
}

void TForm1::BuildDisplays(QWidget* panel2) {
  auto* panel4 = Display(panel2, "Panel4", 4, kLeftHint);
  label2_ = Named(new AutoLabel(panel4, 4, 12, ArialFont(21, true), kGreen), "Label2", kLeftHint);
  label4_ = Named(new AutoLabel(panel4, 76, 1, ArialFont(11, false), kGreen), "Label4", kLeftHint);
  panel1_ = Display(panel2, "Panel1", 44, kRightHint);
  label1_ =
      Named(new AutoLabel(panel1_, 4, 12, ArialFont(21, true), kMaroon), "Label1", kRightHint);
  label9_ =
      Named(new AutoLabel(panel1_, 76, 1, ArialFont(11, false), kMaroon), "Label9", kRightHint);
  label2_->SetText(QStringLiteral("L2"));
  label4_->SetText(QStringLiteral("L4"));
  label1_->SetText(QStringLiteral("L1"));
  label9_->SetText(QStringLiteral("L9"));
}

void TForm1::BuildCalibrationPanel(QWidget* panel2) {
  panel3_ = Display(panel2, "Panel3", 44, "");
  panel3_->hide();
  edit1_ = Named(new QLineEdit(panel3_), "Edit1", "Фактически, Гц");
  Place(edit1_, 8, 8, 69, 21);
  edit1_->setTextMargins(0, 0, 0, 0);
  edit1_->setStyleSheet(QStringLiteral("QLineEdit { padding: 0px 1px; }"));
  QPalette edit_palette = edit1_->palette();
  edit_palette.setColor(QPalette::Text, meters::gui::FromBgr(kNavy));
  edit1_->setPalette(edit_palette);
  auto* ok = Named(new SpeedButton(panel3_, 84, 2, 25, 20), "SpeedButton6", "Подтверждаю");
  ok->SetCaption(QStringLiteral("ok"), meters::gui::SansSerif8(), kMaroon);
  connect(ok, &QToolButton::clicked, this,
          [this] { Handle([this] { ConfirmCalibration(program_.meter); }); });
  auto* cancel = Named(new SpeedButton(panel3_, 115, 2, 17, 20), "SpeedButton5", "Закрыть (Esc)");
  cancel->SetCaption(QStringLiteral("X"), ArialFont(13, false), kNavy);
  cancel->setFont([] {
    QFont font = meters::gui::SansSerif8();
    font.setPixelSize(13);
    return font;
  }());
  connect(cancel, &QToolButton::clicked, this,
          [this] { Handle([this] { CancelCalibration(program_.meter); }); });
}

void TForm1::BuildSensitivity(QWidget* panel2) {
  track_bar1_ = Named(new QSlider(Qt::Vertical, panel2), "TrackBar1", "Чувствительность");
  Place(track_bar1_, 146, 1, 16, 89);
  track_bar1_->setRange(0, 100);
  track_bar1_->setTickInterval(5);
  track_bar1_->setTickPosition(QSlider::TicksRight);
  track_bar1_->setInvertedAppearance(true);  // 0 at the top, as the layout has it
  track_bar1_->setInvertedControls(true);
  track_bar1_->setPageStep(20);
  connect(track_bar1_, &QSlider::valueChanged, this, [this](int position) {
    Handle([this, position] { TrackBar1Change(program_.meter, position); });
  });
}

void TForm1::BuildButtons(QWidget* panel2) {
  auto* mixer =
      Named(new SpeedButton(panel2, 170, 7, 23, 22), "SpeedButton2", "Настройка по входам ЗК");
  mixer->setIcon(meters::gui::SvgIcon(QStringLiteral(":/gui/mixer.svg")));
  connect(mixer, &QToolButton::clicked, this, [this] { OpenMixer(); });
  auto* calibrate = Named(new SpeedButton(panel2, 193, 7, 23, 22), "SpeedButton4", "Коррекция");
  calibrate->setIcon(meters::gui::SvgIcon(QStringLiteral(":/hertzo/pulse.svg")));
  connect(calibrate, &QToolButton::clicked, this,
          [this] { Handle([this] { SpeedButton4Click(program_.meter); }); });
  auto* help = Named(new SpeedButton(panel2, 216, 7, 23, 22), "SpeedButton1", "Помощь (F1)");
  const QFont bold13 = Bold13();
  help->SetCaption(QStringLiteral("?"), bold13, kMaroon);
  connect(help, &QToolButton::clicked, this, [this] { Handle([this] { ShowHelp(); }); });

  speed_button7_ = Named(new SpeedButton(panel2, 168, 32, 15, 19), "SpeedButton7");
  speed_button7_->SetCaption(QStringLiteral(">"), bold13, kMaroon);
  connect(speed_button7_, &QToolButton::clicked, this,
          [this] { Handle([this] { SpeedButton7Click(program_.meter); }); });
  label6_ =
      Named(new AutoLabel(panel2, 190, 37, SmallFontsDigits(9), kMaroon), "Label6", "Коэффициент");
  up_down1_ = Named(new meters::gui::UpDown(panel2, 4, 16, 8), "UpDown1", "Изменить коэффициент");
  Place(up_down1_, 216, 33, 24, 16);
  up_down1_->on_click = [this](int position) {
    Handle([this, position] { UpDown1Click(program_.meter, position); });
  };

  auto* unlock = Named(new SpeedButton(panel2, 168, 52, 15, 19), "SpeedButton3",
                       "Изменить частоту дискретизации");
  unlock->SetCaption(QStringLiteral(">"), bold13, kNavy);
  connect(unlock, &QToolButton::clicked, this,
          [this] { Handle([this] { SpeedButton3Click(program_.meter); }); });
}

void TForm1::BuildRateChoice(QWidget* panel2) {
  combo_box1_ = Named(new QComboBox(panel2), "ComboBox1", "Частота дискретизации");
  Place(combo_box1_, 184, 52, 57, 19);
  combo_box1_->setEditable(true);
  combo_box1_->setInsertPolicy(QComboBox::NoInsert);
  combo_box1_->addItems(
      {QStringLiteral("48000"), QStringLiteral("96000"), QStringLiteral("192000")});
  combo_box1_->setFont(SmallFontsDigits(9));
  combo_box1_->lineEdit()->setTextMargins(0, 0, 0, 0);
  QPalette combo_palette = combo_box1_->palette();
  combo_palette.setColor(QPalette::Text, meters::gui::FromBgr(kNavy));
  combo_box1_->setPalette(combo_palette);
  combo_box1_->setEnabled(false);
  // Every change of the text while the selector is unlocked switches the rate, and so does a
  // rate chosen from the list that leaves the text as it was (the current rate again), which
  // Qt reports only as an activation. A choice that changed the text has switched and locked
  // the selector already by the time its activation comes.
  connect(combo_box1_, &QComboBox::editTextChanged, this,
          [this](const QString& text) { SwitchRate(text); });
  connect(combo_box1_, &QComboBox::textActivated, this, [this](const QString& text) {
    if (combo_box1_->isEnabled()) SwitchRate(text);
  });
}

void TForm1::BuildStatusLine(QWidget* panel2) {
  shape1_ = Named(new meters::gui::ShapeWidget(panel2, kLime, kGreen), "Shape1",
                  "Измерение идет непрерывно");
  Place(shape1_, 170, 78, 10, 10);
  auto* rights = Named(new AutoLabel(panel2, 4, 81, SmallFonts(8), kGray), "Label3");
  rights->SetText(QStringLiteral("© 2026 проект hertzo"));
  rights->setFixedSize(142, 10);
  auto* version = Named(new AutoLabel(panel2, 212, 81, SmallFonts(8), kGray), "Label5");
  version->SetText(QStringLiteral("Вер. 1.2"));
  version->setFixedSize(29, 10);
}

void TForm1::Create() {
  Handle([this] {
    program_.FormCreate();
    TellOnConsole([this] { program_.ThrowIfRateRefused(); });
  });
}

void TForm1::SwitchRate(const QString& text) {
  Handle([this, text] {
    program_.meter.controls.ComboBox1Text = ToShortText(text);
    program_.ComboBox1Change();
    TellOnConsole([this] { program_.ThrowIfRateRefused(); });
  });
}

void TForm1::ShowAndPlace() {
  FormShow();
  show();
  // A refused rate has been told already, in the rate's own words.
  if (const std::optional<QString> notice = TakeStartNotice(true)) ShowLater(*notice);
}

void TForm1::FormShow() {
  meters::gui::PlaceOuter(this, [](const QMargins&) { return QRect(QPoint(463, 0), QSize()); });
}

void TForm1::ShowHelp() {
  if (help_ == nullptr) return;
  // Built from the directory noted at start-up, so a later change of the working directory does
  // not matter.
  const meters::ShortText path(program_.meter.state.StartDirectory.str() + "/help/hz.htm");
  help_->Navigate(QFile::decodeName(QByteArray::fromStdString(path.str())));
  // Placed only on opening: a help window already in view loads the page but stays where the
  // operator moved it.
  if (!help_->isVisible()) {
    help_->FormShow(*this);
    help_->show();
  }
  // Brings the focus back here, so that the meter's keys go on working.
  activateWindow();
}

// The record and shown_ are changed together. With 40 shown and the slider at 55, both become 55,
// so SyncControls does not set the slider again unless the handler chose another value. An
// untouched widget cannot overwrite a newer value in the record.
void TForm1::ReadWidgets() {
  // Only what the operator changed since the widgets last showed the record is taken.
  FreqControls& c = program_.meter.controls;
  const meters::ShortText typed = ToShortText(edit1_->text());
  if (typed != shown_->Edit1) c.Edit1 = shown_->Edit1 = typed;
  if (track_bar1_->value() != shown_->TrackBar1) {
    c.TrackBar1 = shown_->TrackBar1 = track_bar1_->value();
  }
}

void TForm1::SyncControls() {
  FreqControls& c = program_.meter.controls;
  const bool all = !shown_.has_value();
  // With shown_ empty, all is true and the test stops before dereferencing it.
  const auto changed = [&](auto member) { return all || c.*member != (*shown_).*member; };
  if (changed(&FreqControls::ComboBox1Text)) {
    // Without the blocker, setEditText would emit editTextChanged, and showing the rate would
    // itself switch it and restart capture.
    const QSignalBlocker block(combo_box1_);
    combo_box1_->setEditText(FromShortText(c.ComboBox1Text));
  }
  combo_box1_->setEnabled(c.ComboBox1Enabled);
  if (changed(&FreqControls::TrackBar1)) {
    const QSignalBlocker block(track_bar1_);
    track_bar1_->setValue(c.TrackBar1);
  }
  // Written only on a change, because setText moves the cursor and drops the selection while the
  // operator is typing.
  if (changed(&FreqControls::Edit1)) edit1_->setText(FromShortText(c.Edit1));
  panel1_->setVisible(c.Panel1);
  panel3_->setVisible(c.Panel3);
  // A request that works once: it is cleared before the record is copied to shown_, so the next
  // sync does not grab the focus again. It comes after Panel3 is made visible, since the edit
  // cannot take the focus while hidden.
  if (c.Edit1Focused) {
    c.Edit1Focused = false;
    edit1_->setFocus();
    edit1_->selectAll();
  }
  speed_button7_->setText(FromUtf8(c.SpeedButton7));
  speed_button7_->setToolTip(FromUtf8(c.SpeedButton7Hint));
  up_down1_->SetPosition(c.UpDown1);
  label6_->SetText(FromUtf8(c.Label6));
  label6_->setEnabled(c.Label6Enabled);
  // Last, as the comparisons above need the previous record.
  shown_ = c;
}

void TForm1::ShowDisplay() {
  const FreqDisplay& d = program_.meter.display;
  if (measured_) {
    label2_->SetText(FromUtf8(d.Label2));
    label4_->SetText(FromUtf8(d.Label4));
    label1_->SetText(FromUtf8(d.Label1));
    label9_->SetText(FromUtf8(d.Label9));
  }
  // The indicator is not tied to measured_: blocks that are not measured change its colour too.
  shape1_->SetFill(program_.meter.controls.Shape1);
}

bool TForm1::WindowEvent(QObject* watched, QEvent* event) {
  // Key preview: the window sees every key first, once, at the control that has the focus.
  if (event->type() != QEvent::KeyPress || !FirstToSee(watched)) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Escape) {
    Handle([this] { FormKeyPress(program_.meter, '\x1b'); });
    return false;
  }
  if (watched == edit1_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
    bool consumed = true;
    Handle([this, &consumed] { consumed = Edit1KeyPress(program_.meter, '\r'); });
    return consumed;  // Enter confirms and never reaches the edit, also when it fails
  }
  return false;
}

}  // namespace hertzo::gui
