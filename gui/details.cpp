/*
 * Formats measured values, draws input levels, handles the choice of sound card and runs the
 * details windows with their CSV log. A value passes through PrefixExponent for its scale and then
 * Decimal for its digits. A chosen card goes through the per-user settings, from which the next
 * start reads it. In a details window the log button leads through the guard to ToggleLog, which
 * starts or stops the log; each row then goes through WriteLogRow, and ShowLogState redraws the
 * status from log_ and log_error_. Geometry is restored on the first Open and saved on a hide by
 * the program or at destruction.
 */
#include "gui/details.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/console.h"
#include "common/device_choice.h"
#include "common/error.h"
#include "common/format.h"
#include "common/sound_cards.h"
#include "gui/error_guard.h"
#include "gui/text.h"
#include "gui/window_place.h"

namespace meters::gui {
namespace {

constexpr double kBarFloor = -60;  // dBFS at the bar's left end

// For display only: the ASCII minus becomes the typographic one (U+2212), which number parsers do
// not generally accept.
QString Decimal(double value, int decimals) {
  return QString::number(value, 'f', decimals).replace(QLatin1Char('-'), QChar(0x2212));
}

// The power of 1000 for a value's prefix, and the prefix.
int PrefixExponent(double value, QString& prefix) {
  // Steps of 1000 from 10^-12 at index 0; the empty string at index 4 is exponent 0.
  static const char* const kPrefixes[] = {"п", "н", "мк", "м", "", "к", "М", "Г"};
  int exponent = 0;
  if (value != 0 && std::isfinite(value)) {
    // Rounding down to a multiple of 3 leaves 1 to 999 before the point: 4701.23 has log10 3.67, a
    // third of it is 1.22, so the exponent is 3; 0.00047 gives -1.11, floored to -2, so -6 and 470
    // of the unit's millionths.
    exponent = static_cast<int>(std::floor(std::log10(std::fabs(value)) / 3)) * 3;
    // Keeps the table index within 0 to 7; values beyond the table's ends take the outermost
    // prefix and show more or fewer digits. Zero skips this branch, as its logarithm is infinite,
    // and gets no prefix.
    exponent = std::clamp(exponent, -12, 9);
  }
  prefix = QString::fromUtf8(kPrefixes[(exponent + 12) / 3]);
  return exponent;
}

}  // namespace

QString WithUncertainty(double value, double sd, const QString& unit) {
  if (!std::isfinite(value)) return QStringLiteral("—");
  QString prefix;
  // The value alone picks the prefix and the uncertainty is divided by the same scale, so both
  // numbers can share one unit.
  const double scale = std::pow(10.0, PrefixExponent(value, prefix));
  const double v = value / scale;
  const double s = sd / scale;
  int decimals = 4;
  if (std::isfinite(s) && s > 0) {
    // Two significant digits of the uncertainty: 0.00012 has log10 -3.92, floored to -4, so 1 + 4
    // = 5 decimals. From 10 upwards the result would be 0 or negative and is held at 0.
    decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(s))), 0, 9);
  }
  QString text = Decimal(v, decimals);
  if (std::isfinite(s) && s > 0) text += QStringLiteral(" ± ") + Decimal(s, decimals);
  return text + QLatin1Char(' ') + prefix + unit;
}

QString WithPrefix(double value, const QString& unit, int digits) {
  if (!std::isfinite(value)) return QStringLiteral("—");
  QString prefix;
  const double v = value / std::pow(10.0, PrefixExponent(value, prefix));
  // Digits before the point: 12.34 gives 2, leaving 2 decimals of 4 digits. Below 1, which happens
  // under the smallest prefix, the count is zero or negative and adds decimals: 0.05 gives -1, so
  // 5 decimals. Zero is taken as one digit because it has no logarithm.
  const int whole = v == 0 ? 1 : static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1;
  return Decimal(v, std::max(0, digits - whole)) + QLatin1Char(' ') + prefix + unit;
}

LevelBar::LevelBar(QWidget* parent) : QWidget(parent) {
  setMinimumSize(160, 18);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelBar::SetLevel(double dbfs, bool clipped) {
  const bool known = std::isfinite(dbfs);
  // The text has one decimal, so smaller changes are not worth a repaint. The comparison is with
  // the last accepted level, not the last one passed in, so a slow drift still shows once it adds
  // up to 0.05 dB.
  if (known == known_ && clipped == clipped_ && (!known || std::fabs(dbfs - dbfs_) < 0.05)) return;
  dbfs_ = dbfs;
  clipped_ = clipped;
  known_ = known;
  update();
}

QString LevelBar::text() const {
  // Tested before clipping: without a finite level there is no number to print, even if the input
  // is reported as clipped.
  if (!known_) return QStringLiteral("нет сигнала");
  if (clipped_) return Decimal(dbfs_, 1) + QStringLiteral(" dBFS — перегрузка");
  return Decimal(dbfs_, 1) + QStringLiteral(" dBFS, запас ") + Decimal(-dbfs_, 1) +
         QStringLiteral(" дБ");
}

void LevelBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A one-pixel outline is drawn one pixel past the rectangle's width and height, so without this
  // its right and bottom edges would fall outside the widget.
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  painter.fillRect(frame, palette().color(QPalette::Base));
  if (known_) {
    // Maps -60 dBFS to 0 and 0 dBFS to 1: -15 gives 45 / 60 = 0.75. The clamp keeps levels outside
    // that range from drawing past the frame.
    const double share = std::clamp((dbfs_ - kBarFloor) / -kBarFloor, 0.0, 1.0);
    QRect bar = frame.adjusted(1, 1, 0, 0);
    bar.setWidth(static_cast<int>(std::lround(share * (frame.width() - 1))));
    painter.fillRect(bar, clipped_ ? QColor(0xE0, 0x20, 0x20) : QColor(0x40, 0xA0, 0xA0));
  }
  // Outline and text come after the bar, so that the fill does not cover them.
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(frame);
  painter.setPen(palette().color(QPalette::Text));
  painter.drawText(frame.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
}

std::optional<std::string> AskSoundCard(QWidget* parent, const std::vector<std::string>& cards,
                                        const std::string& current) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Звуковая карта"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(
      new QLabel(QStringLiteral("Звуковые карты (первая — системная по умолчанию):"), &dialog));
  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("Cards"));
  for (const std::string& card : cards) list->addItem(FromUtf8(card));
  // A simulated device or a recording in use stays at hand, below the cards.
  if (IsVirtualDevice(current) && std::find(cards.begin(), cards.end(), current) == cards.end()) {
    list->addItem(FromUtf8(current));
  }
  if (list->count() == 0) {
    list->addItem(QStringLiteral("(звуковых карт, которые могут записывать, не найдено)"));
    // Without flags the notice cannot be picked, so it does not end up in the name field as if it
    // were a card.
    list->item(0)->setFlags(Qt::NoItemFlags);
  }
  layout->addWidget(list);
  layout->addWidget(new QLabel(
      QStringLiteral("Устройство (имя, как у --device; пусто — по умолчанию):"), &dialog));
  // The default device is shown as an empty field, which is also how it is returned.
  auto* name = new QLineEdit(FromUtf8(current == "default" ? std::string() : current), &dialog);
  layout->addWidget(name);
  // The field alone holds the result; picking a row just copies its text there, so a typed name
  // and a picked one are returned the same way.
  QObject::connect(list, &QListWidget::currentTextChanged, name, &QLineEdit::setText);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->text() == name->text()) list->setCurrentRow(i);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.resize(420, 300);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return name->text().trimmed().toStdString();
}

std::string RememberedSoundCard(const char* program) {
  const QString name = QString::fromLatin1(program);
  // The program's name serves as both organization and application, and must match in
  // RememberSoundCard. A key never written reads as an empty string.
  return QSettings(name, name).value(QStringLiteral("device")).toString().toStdString();
}

void RememberSoundCard(const char* program, const std::string& card) {
  if (!KeptForNextStart(card)) return;  // a recording: the card chosen before stays remembered
  const QString name = QString::fromLatin1(program);
  QSettings(name, name).setValue(QStringLiteral("device"), FromUtf8(card));
}

std::optional<std::string> StartOnRememberedCard(const char* program, bool need_playback,
                                                 AudioDevices& devices) {
  // The card search is handed over as a function, with need_playback bound, rather than run here.
  StartDevice start = ChooseStartDevice(
      RememberedSoundCard(program), [need_playback] { return UsableSoundCards(need_playback); },
      MakeAudioDevices);
  // An empty name means no replacement: the caller's devices stay as they were.
  if (!start.name.empty()) devices = std::move(start.devices);
  if (start.notice) std::fprintf(stderr, "%s: %s\n", program, start.notice->c_str());
  return start.notice;
}

void AskAndSwitchSoundCard(QWidget* parent, const ErrorGuard& guard,
                           const std::function<std::vector<std::string>()>& list,
                           const std::string& current,
                           const std::function<void(const std::string&)>& switch_to) {
  std::vector<std::string> cards;
  // If listing fails, the guard reports it and cards stays empty; the dialog still opens, so a
  // name can be typed.
  guard.Run([&] { cards = list(); });
  const std::optional<std::string> chosen = AskSoundCard(parent, cards, current);
  if (chosen) switch_to(*chosen);
}

void ShowMeterMenu(QWidget* window, const QPoint& global, const MeterMenuActions& actions) {
  QMenu menu(window);
  if (actions.details) {
    QAction* details = menu.addAction(QStringLiteral("Подробно…"), actions.details);
    // The action lives only as long as this menu, so the key is shown beside the entry but does
    // not work from here once the menu is closed.
    details->setShortcut(QKeySequence(Qt::Key_F2));
  }
  if (actions.precise) {
    QAction* precise = menu.addAction(QStringLiteral("Точные показания"));
    precise->setCheckable(true);
    // Set before the signal is connected; otherwise opening the menu with the mode on would itself
    // call the callback.
    precise->setChecked(actions.precise_on);
    const auto toggle = actions.precise;
    QObject::connect(precise, &QAction::toggled, window, [toggle](bool on) { toggle(on); });
  }
  if (actions.sound_card) menu.addAction(QStringLiteral("Звуковая карта…"), actions.sound_card);
  if (actions.help) {
    menu.addSeparator();
    QAction* help = menu.addAction(QStringLiteral("Помощь"), actions.help);
    help->setShortcut(QKeySequence(Qt::Key_F1));
  }
  // Blocks until the menu closes, so the local menu and the caller's actions outlive the click.
  menu.exec(global);
}

// The program pointer and the guard are kept, not copied, so both must outlive the window. The
// footer is built here but put in no layout: the subclass has to place it.
DetailsWindowBase::DetailsWindowBase(const char* program, const QString& title, ErrorGuard& guard,
                                     std::vector<std::string> own_files)
    : QWidget(nullptr, Qt::Window),
      program_(program),
      guard_(guard),
      own_files_(std::move(own_files)) {
  setWindowTitle(title);
  setAttribute(Qt::WA_QuitOnClose, false);  // only the main window's close ends the run
  footer_ = new QWidget(this);
  auto* lines = new QVBoxLayout(footer_);
  lines->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout();
  log_button_ = new QPushButton(footer_);
  log_button_->setObjectName(QStringLiteral("LogButton"));
  log_status_ = new QLabel(footer_);
  log_status_->setObjectName(QStringLiteral("LogStatus"));
  log_status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(log_button_);
  row->addWidget(log_status_, 1);
  lines->addLayout(row);
  card_ = new QLabel(footer_);
  card_->setObjectName(QStringLiteral("SoundCard"));
  card_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lines->addWidget(card_);
  // StartLog can throw, and an exception must not escape into Qt's event loop, so the click runs
  // inside the guard.
  connect(log_button_, &QPushButton::clicked, this,
          [this] { guard_.Run([this] { ToggleLog(); }); });
  choose_log_file = [](QWidget* parent) -> std::optional<std::string> {
    const QString path =
        QFileDialog::getSaveFileName(parent, QStringLiteral("Запись в CSV"), QString(),
                                     QStringLiteral("Таблица CSV (*.csv);;Все файлы (*)"));
    if (path.isEmpty()) return std::nullopt;
    // The path is kept in the file system's encoding; ShowLogState decodes it again for display.
    return QFile::encodeName(path).toStdString();
  };
  ShowLogState();
}

// The base destructor can no longer reach this class's hideEvent, so an open window must save its
// geometry here.
DetailsWindowBase::~DetailsWindowBase() {
  // Still open when the program ends: it opens there next time.
  if (isVisible()) SaveGeometry();
}

void DetailsWindowBase::SetSoundCard(const QString& text) {
  card_->setText(QStringLiteral("Звуковая карта: ") + text);
}

// The returned row has no parent yet; the caller must add it to a layout, which then owns it.
// Until this is called span_ is null, which SetTrendMinutes allows for.
QHBoxLayout* DetailsWindowBase::TrendRow(const QString& caption, QLabel*& stats) {
  auto* row = new QHBoxLayout();
  row->addWidget(new QLabel(caption, this));
  span_ = new QComboBox(this);
  span_->setObjectName(QStringLiteral("TrendSpan"));
  for (const int minutes : {1, 10, 60}) {
    span_->addItem(QStringLiteral("%1 мин").arg(minutes), minutes);
  }
  span_->setCurrentIndex(span_->findData(trend_minutes_));
  // This signal comes from the user's choice only, so the setCurrentIndex in SetTrendMinutes does
  // not call back into it.
  connect(span_, &QComboBox::activated, this,
          [this](int index) { SetTrendMinutes(span_->itemData(index).toInt()); });
  row->addWidget(span_);
  stats = new QLabel(this);
  stats->setObjectName(QStringLiteral("TrendStats"));
  stats->setWordWrap(true);
  stats->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(stats, 1);
  return row;
}

void DetailsWindowBase::SetTrendMinutes(int minutes) {
  trend_minutes_ = minutes;
  if (span_ != nullptr) span_->setCurrentIndex(span_->findData(minutes));
  if (isVisible()) Refresh();
}

void DetailsWindowBase::Open() {
  // Placement happens once per object; later openings leave the window where it was.
  if (!placed_) {
    placed_ = true;
    const QString name = QString::fromLatin1(program_);
    const QByteArray geometry =
        QSettings(name, name).value(QStringLiteral("details/geometry")).toByteArray();
    // Saved data that Qt cannot restore is treated like none.
    if (geometry.isEmpty() || !restoreGeometry(geometry)) PlaceBesideActiveWindow();
  }
  // All three are needed: a window already open behind others is not brought forward by show
  // alone.
  show();
  raise();
  activateWindow();
}

void DetailsWindowBase::PlaceBesideActiveWindow() {
  // Beside the window it was opened from, at that window's top, and wholly on the screen with
  // its frame: moved left or up, and made smaller, where the screen ends.
  const QSize wanted = sizeHint().expandedTo({640, 600});
  QWidget* from = QApplication::activeWindow();
  // Stays an invalid rectangle when no other window of the program is active; the top left of the
  // screen is used then.
  const QRect beside = from != nullptr && from != this ? OuterGeometry(*from) : QRect();
  QScreen* screen = from != nullptr ? from->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  PlaceOuter(this, [wanted, beside, area](const QMargins& frame) {
    // Limiting the size first also keeps the clamps below valid, since their upper bound then
    // cannot fall under the lower one.
    const QSize outer(std::min(wanted.width() + frame.left() + frame.right(), area.width()),
                      std::min(wanted.height() + frame.top() + frame.bottom(), area.height()));
    QPoint at = beside.isValid() ? QPoint(beside.right() + 1, beside.top()) : area.topLeft();
    // QRect's right is left + width - 1, hence the + 1. On an area from 0 to 1919 a window 660
    // wide can start at 1260 at most, so a wanted 1500 becomes 1260.
    at.setX(std::clamp(at.x(), area.left(), area.right() + 1 - outer.width()));
    at.setY(std::clamp(at.y(), area.top(), area.bottom() + 1 - outer.height()));
    return QRect(at, outer);
  });
}

void DetailsWindowBase::SaveGeometry() {
  const QString name = QString::fromLatin1(program_);
  QSettings(name, name).setValue(QStringLiteral("details/geometry"), saveGeometry());
}

void DetailsWindowBase::hideEvent(QHideEvent* event) {
  // Spontaneous hides come from the window system, such as minimizing, and are not a close by the
  // operator.
  if (!event->spontaneous()) SaveGeometry();
  QWidget::hideEvent(event);
}

void DetailsWindowBase::StartLog(const std::string& path) {
  // Creating the log empties its file: never one that the program reads.
  if (const std::optional<std::string> own = OwnFileAt(path, ".", own_files_)) {
    throw AppError::WithWindowText(
        "'" + EscapeForTerminal(path) + "' would overwrite " + *own + ", a file the program reads",
        "Этот файл нельзя выбрать для записи: это файл данных программы " + *own + ".");
  }
  // The former log is destroyed before the new one is made, so two never exist at once, even for
  // the same path. The refusal above comes earlier and leaves a running log untouched.
  log_.reset();
  log_error_.clear();
  log_.emplace(path, LogHeader());
  ShowLogState();
}

void DetailsWindowBase::StopLog() {
  // With no log running this has no effect, and the message of a failed write stays on the status
  // line.
  log_.reset();
  ShowLogState();
}

void DetailsWindowBase::ToggleLog() {
  if (log_) {
    StopLog();
    return;
  }
  const std::optional<std::string> path = choose_log_file(this);
  if (path) StartLog(*path);
}

QString DetailsWindowBase::log_status() const {
  return log_status_->text();
}

void DetailsWindowBase::ShowLogState() {
  log_button_->setText(log_ ? QStringLiteral("Остановить запись")
                            : QStringLiteral("Начать запись в CSV…"));
  QPalette palette = log_status_->palette();
  // The ordinary colour is set explicitly because the palette is the label's own and may still
  // hold the red of an earlier error.
  palette.setColor(QPalette::WindowText,
                   log_error_.isEmpty() ? palette.color(QPalette::Text) : QColor(0xC0, 0, 0));
  log_status_->setPalette(palette);
  if (log_) {
    const QString file =
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(log_->path()))).fileName();
    log_status_->setText(QStringLiteral("Запись: %1, строк: %2").arg(file).arg(log_->rows()));
  } else if (!log_error_.isEmpty()) {
    log_status_->setText(log_error_);
  } else {
    log_status_->setText(QStringLiteral("Запись не ведётся"));
  }
}

void DetailsWindowBase::WriteLogRow(const std::vector<std::string>& row) {
  if (!log_) return;
  try {
    log_->Write(row);
  } catch (const AppError& error) {
    // Read before the reset, which destroys the counter with the log.
    const long rows = log_->rows();
    // Dropped before the error is reported, so rows arriving later return at the top and the
    // failure is told once.
    log_.reset();
    log_error_ = QStringLiteral("Запись остановлена после %1 строк: %2")
                     .arg(rows)
                     .arg(FromUtf8(ConsoleErrorText(error)));
    ShowLogState();
    // Thrown again inside the guard to use its reporting; the status line is already up to date by
    // then.
    guard_.Run([&] { throw error; });
    return;
  }
  // Rows are written while the window is hidden too, but the count shown catches up only with a
  // later status update.
  if (isVisible()) ShowLogState();
}

}  // namespace meters::gui
