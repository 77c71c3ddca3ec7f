#include "ommix/gui/main_window.h"

#include <unistd.h>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <utility>

#include "common/error.h"
#include "gui/device_notice.h"
#include "gui/fonts.h"
#include "gui/meter_menu.h"
#include "gui/sound_card_choice.h"
#include "gui/text.h"
#include "gui/widgets.h"
#include "gui/window_place.h"
#include "ommix/core/operations.h"
#include "ommix/gui/details_window.h"
#include "ommix/gui/sweep_window.h"

// Stands outside any namespace because Q_INIT_RESOURCE declares an external function, which inside
// ommix::gui would get the wrong name and fail to link.
static void InitOmmixArtResource() {
  Q_INIT_RESOURCE(ommix_art);
}

namespace ommix::gui {

// The shared widgets, fonts and colours of both meters, by their short names.
using namespace meters::gui;  // NOLINT(google-build-using-namespace)

namespace {

// These values hold blue in the high byte and red in the low one, so 0xFF0000 is blue and 0x0000FF
// red. They must pass through FromBgr before Qt uses them.
constexpr std::uint32_t kSilver = 0xC0C0C0;
constexpr std::uint32_t kBlue = 0xFF0000;
constexpr std::uint32_t kLime = 0x00FF00;
constexpr std::uint32_t kGreen = 0x008000;
constexpr std::uint32_t kRedColor = 0x0000FF;

// Changes one role in a copy of the widget's palette and sets it back, so the other roles keep
// their colours.
void SetTextColor(QWidget* widget, std::uint32_t color, QPalette::ColorRole role) {
  QPalette palette = widget->palette();
  palette.setColor(role, meters::gui::FromBgr(color));
  widget->setPalette(palette);
}

// The settings panel's edits: bold teal 8-point text in a slim frame, so that the numbers fit
// the narrow fields of the layout.
QLineEdit* SettingsEdit(QWidget* parent, const char* name, const QString& hint, int left,
                        int width) {
  auto* edit = Named(new QLineEdit(parent), name, hint);
  Place(edit, left, 8, width, 21);
  edit->setFont(meters::gui::SansSerif8(true));
  edit->setTextMargins(0, 0, 0, 0);
  edit->setStyleSheet(QStringLiteral("QLineEdit { padding: 0px 1px; }"));
  SetTextColor(edit, kTeal, QPalette::Text);
  return edit;
}

}  // namespace

// resize sets the size without the frame; FormShow later fits the outer frame to kOuterSize, once
// the window is about to be shown.
TForm3::TForm3() : HelpBrowserWindow(QStringLiteral("Form3"), Caption::kPageTitle) {
  setObjectName(QStringLiteral("Form3"));
  resize(kOuterSize);
}

void TForm3::FormShow(const QWidget& main) {
  const QWidget* form = &main;
  meters::gui::PlaceOuter(this, [this, form](const QMargins&) {
    return meters::gui::ClearOfOthers(*this, form, QRect(QPoint(0, 0), kOuterSize));
  });
}

TForm1::TForm1(meters::AudioDevices devices, meters::gui::Boxes boxes,
               meters::gui::Launcher launcher)
    : MeterWindow({.program = "ommix",
                   .caption = QStringLiteral("Измеритель R,C,L"),
                   .box_title = QStringLiteral("OMMIX"),
                   .icon = QStringLiteral(":/ommix/ommix.svg"),
                   .client = QSize(kClientWidth, kClientHeight),
                   .stay_on_top = false,
                   .need_playback = true,
                   .init_art = InitOmmixArtResource,
                   .simulated = "sim:r=4.7k"},
                  std::move(boxes), std::move(launcher)),
      program_(std::move(devices), dispatcher(), Box()) {
  BuildPanel1();
  BuildLevelAndResult();
  BuildTools();
  BuildLogo();
  // Right of the mode pads: the frequency, the standard, V1 and V2, the readings and OK, which
  // the details window keeps clear of before the pads.
  SetReadingArea(this, QRect(kPadsRight, 0, kClientWidth - kPadsRight, kClientHeight));

  // The measuring window stays at normal priority: the sound threads have their own.
  program_.raise_consumer_priority = false;
  // The dispatcher's guard copies the labels after every task; the details window and the
  // wiring hint follow every block.
  auto details = std::make_unique<DetailsWindow>(program_, guard());
  details_ = details.get();
  details_->switch_device = [this](const std::string& name) { SwitchSoundCard(name); };
  Attach(program_, std::move(details));

  open_sweep = [this] { OpenSweep(); };
  // The device check that fails while start-up or a switch of the devices is under way is held back
  // for the one box of its end (the first check only: the devices taken back after a failed switch
  // are checked again); any other is shown at once.
  program_.device_check_box = [this](const meters::AppError& missing) {
    if (!holding_check_) {
      ShowDeviceCheck(missing);
    } else if (!held_check_) {
      held_check_ = missing;
    }
  };

  // Timer1 runs from the window's creation, also while a box of FormCreate is open. Its
  // alternation of the Lx halves rests while a sweep sets the test frequency.
  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(program_.timer_periods()[0]);
  connect(timer1_, &QTimer::timeout, this, [this] {
    if (!program_.TimerRunning(0)) return;
    Handle([this] { program_.TimerTick(0); });
  });
  timer1_->start();
  timer2_ = new QTimer(this);
  timer2_->setObjectName(QStringLiteral("Timer2"));
  timer2_->setInterval(program_.timer_periods()[1]);
  connect(timer2_, &QTimer::timeout, this, [this] { Handle([this] { program_.TimerTick(1); }); });

  SyncControls();  // the design texts of the edits and the start-up state of the controls
}

TForm1::~TForm1() {
  Detach();
  // The program's destructor stops capture (FormHide), then the generator (FormDestroy).
}

SweepWindow& TForm1::sweep_window() {
  if (!sweep_window_) {
    sweep_window_ = std::make_unique<SweepWindow>(program_, guard());
    sweep_window_->setWindowIcon(windowIcon());
  }
  return *sweep_window_;
}

void TForm1::OpenSweep() {
  sweep_window().Open(this);
}

MessageBox TForm1::Box() {
  return [this](const std::string& text) { guard().Message(FromUtf8(text)); };
}

void TForm1::BuildPanel1() {
  panel1_ = Named(new BevelPanel(this), "Panel1");
  Place(panel1_, 0, 2, 337, 199);
  auto* image =
      Named(new meters::gui::SvgPicture(panel1_, QStringLiteral(":/ommix/circuit.svg")), "Image1");
  Place(image, 9, 8, 318, 185);
  BuildModePads();
  BuildModeRadios();
  BuildCircuitReadings();
}

void TForm1::BuildModePads() {
  struct Pad {
    const char* name;
    const char* hint;
    int left;
    void (*press)(Meter&, const MessageBox&);
  };
  const Pad pads[] = {{"Shape5", "Rx", 21, &Shape5MouseDown},
                      {"Shape6", "Cx", 53, &Shape6MouseDown},
                      {"Shape7", "Lx", 85, &Shape7MouseDown}};
  for (const Pad& pad : pads) {
    auto* shape = Named(new ShapeWidget(panel1_, kSilver, kGray), pad.name, FromUtf8(pad.hint));
    Place(shape, pad.left, 96, 20, 65);
    const auto press = pad.press;
    shape->on_press = [this, press] { Handle([this, press] { press(program_.meter, Box()); }); };
  }
  auto indicator = [this](const char* name, int left, std::uint32_t fill, std::uint32_t outline) {
    auto* shape = Named(new ShapeWidget(panel1_, fill, outline), name);
    Place(shape, left, 100, 8, 8);
    shape->setAttribute(Qt::WA_TransparentForMouseEvents);  // a press reaches the pad
    return shape;
  };
  shape1_ = indicator("Shape1", 27, kRedColor, kMaroon);
  shape3_ = indicator("Shape3", 58, kLime, kGreen);
  shape2_ = indicator("Shape2", 90, kBlue, kNavy);
  shape3_->hide();
  shape2_->hide();
}

void TForm1::BuildModeRadios() {
  radios_ = new QButtonGroup(this);
  radios_->setExclusive(true);
  struct RadioPlace {
    const char* name;
    const char* hint;
    Radio radio;
    int left, top, height;
  };
  const RadioPlace places[] = {
      {"RadioButton1", "Rx до 100 кОм", Radio::RadioButton1, 24, 128, 17},
      {"RadioButton6", "Rx более 100 кОм", Radio::RadioButton6, 24, 144, 15},
      {"RadioButton2", "Cx до 5 мкФ", Radio::RadioButton2, 56, 128, 15},
      {"RadioButton5", "Cx более 5 мкФ", Radio::RadioButton5, 56, 144, 15},
      {"RadioButton3", "Lx", Radio::RadioButton3, 88, 128, 15},
  };
  for (const RadioPlace& place : places) {
    auto* button = Named(new QRadioButton(panel1_), place.name, FromUtf8(place.hint));
    Place(button, place.left, place.top, 15, place.height);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Window, meters::gui::FromBgr(kSilver));
    button->setPalette(palette);
    button->setAutoFillBackground(true);
    radios_->addButton(button, static_cast<int>(place.radio));
  }
  radios_->button(static_cast<int>(Radio::RadioButton1))->setChecked(true);
  // A radio button's handler runs when it becomes checked, by the operator's click or keys.
  connect(radios_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (!checked) return;
    Handle([this, id] { CheckRadioButton(program_.meter, static_cast<Radio>(id), Box()); });
  });
}

void TForm1::BuildCircuitReadings() {
  auto reading = [this](const char* name, const char* hint, const char* text, int left, int top,
                        int pixels, std::uint32_t color) {
    auto* label = Named(new AutoLabel(panel1_, left, top, ArialFont(pixels, true), color), name,
                        FromUtf8(hint));
    label->SetOpaque(true);
    label->SetText(QString::fromLatin1(text));
    return label;
  };
  label2_ = reading("Label2", "U1", "Label2", 188, 60, 16, kTeal);
  label6_ = reading("Label6", "U2", "Label6", 188, 132, 16, kTeal);
  label11_ = reading("Label11", "U1/U2", "L11", 228, 99, 13, kTeal);
  label7_ = reading("Label7", "Частота", "Label7", 256, 16, 16, kNavy);
  label8_ = reading("Label8", "R", "L8", 112, 172, 16, kMaroon);
}

void TForm1::BuildLevelAndResult() {
  panel2_ = Named(new BevelPanel(this), "Panel2");
  Place(panel2_, 0, 202, 337, 39);
  label1_ = Named(new AutoLabel(panel2_, 8, 8, ArialFont(16, true), kMaroon), "Label1");
  label1_->hide();
  track_bar1_ = Named(new QSlider(Qt::Horizontal, panel2_), "TrackBar1",
                      QStringLiteral("Регулятор громкости"));
  Place(track_bar1_, 176, 6, 150, 28);
  track_bar1_->setRange(0, 100);
  track_bar1_->setTickInterval(5);
  track_bar1_->setTickPosition(QSlider::TicksBelow);
  track_bar1_->setPageStep(20);
  // valueChanged also fires when code moves the slider, so SyncControls blocks the slider's
  // signals while it copies the position.
  connect(track_bar1_, &QSlider::valueChanged, this, [this](int position) {
    Handle([this, position] { program_.TrackBar1Change(position); });
  });

  panel3_ = Named(new BevelPanel(this), "Panel3");
  Place(panel3_, 0, 242, 337, 45);
  label12_ = Named(new AutoLabel(panel3_, 5, 4, ArialFont(27, true), kTeal), "Label12",
                   QStringLiteral("Единица измерения"));
  label9_ = Named(new AutoLabel(panel3_, 98, 6, ArialFont(27, true), kGray), "Label9",
                  QStringLiteral("Измеренное значение"));
  // The standard-value label and its button are children of this panel, so hiding the panel takes
  // them away together. At 200 with width 137 it fills panel3_ to the right edge, 337.
  panel6_ = Named(new BevelPanel(panel3_, false), "Panel6");
  Place(panel6_, 200, 2, 137, 41);
  label10_ = Named(new AutoLabel(panel6_, 5, 4, ArialFont(27, true), kTeal), "Label10",
                   QStringLiteral("Ближайшее значение из стандартного ряда"));
  speed_button2_ = Named(new SpeedButton(panel6_, 108, 8, 23, 22), "SpeedButton2",
                         QStringLiteral("Стандартный ряд Полный / Короткий"));
  speed_button2_->SetCaption(QStringLiteral("К"), meters::gui::SansSerif8(true), kTeal);
  connect(speed_button2_, &QToolButton::clicked, this,
          [this] { Handle([this] { SpeedButton2Click(program_.meter); }); });
}

void TForm1::BuildTools() {
  panel4_ = Named(new BevelPanel(this), "Panel4");
  Place(panel4_, 0, 288, 115, 42);
  auto* mixer = Named(new SpeedButton(panel4_, 6, 8, 23, 22), "SpeedButton10",
                      QStringLiteral("Настройка ЗК по входу"));
  mixer->setIcon(meters::gui::SvgIcon(QStringLiteral(":/gui/mixer.svg")));
  connect(mixer, &QToolButton::clicked, this, [this] { OpenMixer(); });
  auto* restart = Named(new SpeedButton(panel4_, 31, 8, 23, 22), "sb3",
                        QStringLiteral("Перезапуск генератора"));
  restart->setIcon(meters::gui::SvgIcon(QStringLiteral(":/ommix/restart.svg"),
                                        QStringLiteral(":/ommix/restart_disabled.svg")));
  connect(restart, &QToolButton::clicked, this,
          [this] { Handle([this] { program_.sb3Click(); }); });
  auto* zero = Named(new SpeedButton(panel4_, 58, 8, 25, 22), "SpeedButton1",
                     QStringLiteral("Коррекция нуля"));
  zero->SetCaption(QStringLiteral("0"), meters::gui::SansSerif8(true), kGray);
  connect(zero, &QToolButton::clicked, this,
          [this] { Handle([this] { SpeedButton1Click(program_.meter, Box()); }); });
  auto* help =
      Named(new SpeedButton(panel4_, 84, 8, 25, 22), "SpeedButton6", QStringLiteral("Помощь (F1)"));
  help->SetCaption(QStringLiteral("?"), meters::gui::SansSerif8(true), kMaroon);
  connect(help, &QToolButton::clicked, this, [this] { Handle([this] { ShowHelp(); }); });

  panel8_ = Named(new BevelPanel(this), "Panel8", QStringLiteral("Панель настройки"));
  Place(panel8_, 114, 288, 223, 42);
  combo_box1_ =
      Named(new QComboBox(panel8_), "ComboBox1", QStringLiteral("Точные значения R, кОм"));
  Place(combo_box1_, 8, 8, 65, 21);
  combo_box1_->setEditable(true);
  combo_box1_->setInsertPolicy(QComboBox::NoInsert);  // Enter never adds the typed text
  // No inline completion: typing 0.99 beside an entry 0.9980 must store 0.99, as typed.
  combo_box1_->setCompleter(nullptr);
  combo_box1_->setFont(meters::gui::SansSerif8(true));
  combo_box1_->lineEdit()->setTextMargins(0, 0, 0, 0);
  SetTextColor(combo_box1_, kTeal, QPalette::Text);
  combo_box1_->installEventFilter(this);
  combo_box1_->lineEdit()->installEventFilter(this);
  connect(combo_box1_, &QComboBox::activated, this,
          [this](int index) { Handle([this, index] { ComboBox1Select(program_.meter, index); }); });

  edit6_ = SettingsEdit(panel8_, "Edit6", QStringLiteral("Входное сопротивление ЗК, кОм"), 76, 41);
  edit1_ = SettingsEdit(panel8_, "Edit1", QStringLiteral("Частота для Rx, Гц"), 124, 25);
  edit2_ = SettingsEdit(panel8_, "Edit2", QStringLiteral("Частота для Lx, Гц"), 152, 37);
  auto* ok = Named(new SpeedButton(panel8_, 192, 8, 25, 22), "SpeedButton5",
                   QStringLiteral("Подтверждение"));
  ok->SetCaption(QStringLiteral("OK"), meters::gui::SansSerif8(), kBlue);
  connect(ok, &QToolButton::clicked, this,
          [this] { Handle([this] { SpeedButton5Click(program_.meter); }); });
  setTabOrder(combo_box1_, edit6_);
  setTabOrder(edit6_, edit1_);
  setTabOrder(edit1_, edit2_);
}

// Called after BuildLevelAndResult, so this panel lies above the level line and covers its right
// part, the slider included, from 162 to the edge at 337. SyncControls hides the panel when the
// record says so, which uncovers the slider.
void TForm1::BuildLogo() {
  panel5_ = Named(new BevelPanel(this), "Panel5");
  Place(panel5_, 162, 200, 175, 42);
  auto* logo =
      Named(new meters::gui::SvgPicture(panel5_, QStringLiteral(":/ommix/logo.svg")), "Image2");
  Place(logo, 8, 4, 105, 25);
  const QFont small = meters::gui::SmallFonts(9);
  Named(new AutoLabel(panel5_, 108, 4, small, kTeal), "Label3")->SetText(QStringLiteral("ТМ"));
  Named(new AutoLabel(panel5_, 120, 18, small, kGray), "Label5")
      ->SetText(QStringLiteral("Версия 3.0"));
  auto* notice = Named(new AutoLabel(panel5_, 6, 29, small, kGray), "Label4");
  notice->SetText(QStringLiteral("© Проект ommix, свободная программа"));
  // Set after the text, to hold the label to a fixed size within the panel: 6 + 161 = 167 of 175
  // wide, 29 + 11 = 40 of 42 high.
  notice->setFixedSize(161, 11);
}

void TForm1::Create() {
  // The device check's box waits for the end of start-up: by then the recording has been tried
  // too, and the one box can also say which card failed and how to go on.
  holding_check_ = true;
  held_check_.reset();
  const auto release = [&] {
    holding_check_ = false;
    if (held_check_) ShowDeviceCheck(*std::exchange(held_check_, std::nullopt));
  };
  Handle([&] {
    try {
      program_.FormCreate();
    } catch (...) {
      release();
      throw;
    }
    release();
  });
  // A calibration file that could not be read or was refused leaves the precise readings
  // uncorrected; the operator is told once, here.
  if (const std::optional<meters::AppError>& problem = program_.calibration_problem()) {
    guard().Run([&problem] { throw *problem; });
  }
}

void TForm1::ShowDeviceCheck(const meters::AppError& missing) {
  PrintConsoleLine("ommix: " + meters::ConsoleErrorText(missing));
  guard().Message(FromUtf8(missing.window_text()), TakeStartNotice().value_or(QString()));
}

void TForm1::BeginOpening() {
  holding_check_ = true;
  held_check_.reset();
}

bool TForm1::EndOpening(const meters::AppError* failed) {
  holding_check_ = false;
  const std::optional<meters::AppError> held = std::exchange(held_check_, std::nullopt);
  if (!held) return false;
  PrintConsoleLine("ommix: " + meters::ConsoleErrorText(*held));
  // A card that neither plays nor records is one box: the device check's, with why the
  // recording did not open below.
  guard().Message(FromUtf8(held->window_text()),
                  failed != nullptr ? FromUtf8(meters::WindowErrorText(*failed)) : QString());
  return failed != nullptr;
}

void TForm1::ShowCentred() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    meters::gui::PlaceOuter(this, [area](const QMargins& frame) {
      const QSize outer = QSize(kClientWidth, kClientHeight).grownBy(frame);
      const QSize room = area.size() - outer;
      return QRect(area.topLeft() + QPoint(room.width() / 2, room.height() / 2), QSize());
    });
  }
  show();
  Handle([this] { program_.FormShow(); });
  // A recording device that did not open, when no box of start-up has told it: once the
  // window is up.
  if (const std::optional<QString> notice = TakeStartNotice()) ShowLater(*notice);
}

void TForm1::ShowHelp() {
  if (help_ == nullptr) return;
  const std::string start = program_.meter.state.StartDirectory.str();
  const QString path =
      QFile::decodeName(QByteArray::fromStdString(start)) + QStringLiteral("/help/ommix.htm");
  help_->Navigate(path);
  if (!help_->isVisible()) {
    help_->FormShow(*this);
    help_->show();
  }
  activateWindow();
  // The settings files are opened from the start-up directory, whatever the browser did.
  if (::chdir(start.c_str()) != 0) {
    throw meters::AppError(meters::IoErrorText(meters::IoErrorCodeFromErrno(errno)));
  }
}

void TForm1::ReadWidgets() {
  // Only what the operator changed since the widgets last showed the record is taken: a value
  // the core set but the widgets do not show yet (a timer tick inside a box of FormCreate) is
  // never overwritten by the widget's old text.
  MeterControls& c = program_.meter.controls;
  // Compares in the record's own text type, so a text that the conversion alters is not taken for
  // an edit. With "0.99" shown and "1.2" typed, record and shown both become "1.2", and
  // SyncControls then leaves the field and its cursor alone. With "0.99" shown and still in the
  // field while the core has set "2.0", nothing is taken and SyncControls brings "2.0".
  const auto take = [](const QString& text, meters::ShortText& record, meters::ShortText& shown) {
    const meters::ShortText typed = ToShortText(text);
    if (typed == shown) return;
    record = typed;
    shown = typed;
  };
  // The slider and the radio buttons are not read here: their signals hand the new position or id
  // straight to the handler.
  take(edit6_->text(), c.Edit6, shown_->Edit6);
  take(edit1_->text(), c.Edit1, shown_->Edit1);
  take(edit2_->text(), c.Edit2, shown_->Edit2);
  take(combo_box1_->currentText(), c.ComboBox1Text, shown_->ComboBox1Text);
}

void TForm1::SyncControls() {
  const MeterControls& c = program_.meter.controls;
  const bool all = !shown_.has_value();
  const auto changed = [&](auto member) { return all || c.*member != (*shown_).*member; };
  if (changed(&MeterControls::Edit6)) edit6_->setText(FromShortText(c.Edit6));
  if (changed(&MeterControls::Edit1)) edit1_->setText(FromShortText(c.Edit1));
  if (changed(&MeterControls::Edit2)) edit2_->setText(FromShortText(c.Edit2));
  if (changed(&MeterControls::ComboBox1Items)) {
    // Replacing an entry leaves the edit text as typed.
    const QSignalBlocker block(combo_box1_);
    const QString text = combo_box1_->currentText();
    combo_box1_->clear();
    for (const auto& item : c.ComboBox1Items) combo_box1_->addItem(FromShortText(item));
    combo_box1_->setEditText(text);
  }
  if (changed(&MeterControls::ComboBox1Text)) {
    const QSignalBlocker block(combo_box1_);
    combo_box1_->setEditText(FromShortText(c.ComboBox1Text));
  }
  if (changed(&MeterControls::TrackBar1)) {
    const QSignalBlocker block(track_bar1_);
    track_bar1_->setValue(c.TrackBar1);
  }
  if (changed(&MeterControls::SpeedButton2)) speed_button2_->setText(FromUtf8(c.SpeedButton2));
  if (changed(&MeterControls::Checked)) {
    const QSignalBlocker block(radios_);
    radios_->button(static_cast<int>(c.Checked))->setChecked(true);
  } else if (radios_->checkedId() != static_cast<int>(c.Checked) &&
             QApplication::activeModalWidget() == nullptr) {
    // A switch that did not happen (its handler failed) shows the mode in force again.
    const QSignalBlocker block(radios_);
    radios_->button(static_cast<int>(c.Checked))->setChecked(true);
  }
  shape1_->setVisible(c.Shape1);
  shape3_->setVisible(c.Shape3);
  shape2_->setVisible(c.Shape2);
  panel6_->setVisible(c.Panel6);
  panel5_->setVisible(c.Panel5);
  if (program_.TimerRunning(1) && !timer2_->isActive()) timer2_->start();
  if (!program_.TimerRunning(1) && timer2_->isActive()) timer2_->stop();
  shown_ = c;
}

void TForm1::ShowDisplay() {
  const MeterDisplay& d = program_.meter.display;
  const ResultLine result = program_.result_line();
  const LabelState* value = result.Label9;
  const LabelState* standard = result.Label10;
  const LabelState* unit = result.Label12;
  const std::pair<AutoLabel*, const LabelState*> labels[] = {
      {label2_, &d.Label2},   {label6_, &d.Label6}, {label7_, &d.Label7},
      {label8_, &d.Label8},   {label9_, value},     {label10_, standard},
      {label11_, &d.Label11}, {label12_, unit},     {label1_, &d.Label1}};
  for (const auto& [label, state] : labels) {
    if (state->written) label->SetText(FromUtf8(state->text));
  }
  // The two voltmeters turn red while their channel reaches full scale.
  if (d.Label2.color != label2_->color()) label2_->SetColor(d.Label2.color);
  if (d.Label6.color != label6_->color()) label6_->SetColor(d.Label6.color);
  label1_->setVisible(d.Label1.visible);
}

void TForm1::OnBlock() {
  details_->OnBlock();
  // The level line's hint tells what the wiring check finds.
  const QString hint = FromUtf8(program_.results.wiring().text);
  if (panel2_->toolTip() != hint) panel2_->setToolTip(hint);
}

bool TForm1::WindowEvent(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((watched == combo_box1_ || watched == combo_box1_->lineEdit()) &&
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      // Enter stores the typed value and is consumed, so the list never sees it.
      Handle([this] { ComboBox1KeyPress(program_.meter, '\r'); });
      return true;
    }
  } else if (event->type() == QEvent::FocusIn && watched == combo_box1_) {
    Handle([this] { ComboBox1Enter(program_.meter); });
  }
  return MeterWindow::WindowEvent(watched, event);
}

}  // namespace ommix::gui
