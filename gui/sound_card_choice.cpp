#include "gui/sound_card_choice.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "common/device_choice.h"
#include "common/sound_cards.h"
#include "gui/error_guard.h"
#include "gui/text.h"
#include "gui/user_settings.h"

namespace meters::gui {

std::optional<std::string> AskSoundCard(QWidget* parent, const SoundCardList& cards,
                                        const std::vector<std::string>& recent,
                                        const std::string& current) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Звуковая карта"));
  auto* layout = new QVBoxLayout(&dialog);
  // The heading tells which card "" opens only when the list does start with it.
  auto* heading = new QLabel(
      cards.default_first ? QStringLiteral("Звуковые карты (первая — системная по умолчанию):")
                          : QStringLiteral("Звуковые карты:"),
      &dialog);
  heading->setObjectName(QStringLiteral("CardsHeading"));
  layout->addWidget(heading);
  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("Cards"));
  for (const std::string& card : cards.names) list->addItem(FromUtf8(card));
  // A simulated device or a recording in use stays at hand, below the cards.
  if (IsVirtualDevice(current) &&
      std::find(cards.names.begin(), cards.names.end(), current) == cards.names.end()) {
    list->addItem(FromUtf8(current));
  }
  if (list->count() == 0) {
    list->addItem(QStringLiteral("(звуковых карт, которые могут записывать, не найдено)"));
    list->item(0)->setFlags(Qt::NoItemFlags);
  }
  layout->addWidget(list);
  layout->addWidget(new QLabel(
      QStringLiteral("Устройство (имя, как у --device; пусто — по умолчанию):"), &dialog));
  // The names chosen last, to choose again without typing them; the text stays editable.
  auto* name = new QComboBox(&dialog);
  name->setObjectName(QStringLiteral("Device"));
  name->setEditable(true);
  name->setInsertPolicy(QComboBox::NoInsert);
  name->setCompleter(nullptr);  // a name typed is taken as typed, never completed to another
  name->setToolTip(QStringLiteral("В раскрывающемся списке — последние выбранные устройства"));
  for (const std::string& entry : recent) name->addItem(FromUtf8(entry));
  name->setEditText(FromUtf8(current == "default" ? std::string() : current));
  layout->addWidget(name);
  QObject::connect(list, &QListWidget::currentTextChanged, name, &QComboBox::setEditText);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  const QString shown = name->currentText();
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->text() == shown) list->setCurrentRow(i);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.resize(420, 300);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return name->currentText().trimmed().toStdString();
}

std::string RememberedSoundCard(const char* program) {
  return UserSettings(program).value(kSoundCardKey).toString().toStdString();
}

std::vector<std::string> RecentSoundCards(const char* program) {
  std::vector<std::string> recent;
  for (const QString& name : UserSettings(program).value(kSoundCardHistoryKey).toStringList()) {
    recent.push_back(name.toStdString());
  }
  return recent;
}

void RememberSoundCard(const char* program, const std::string& card) {
  QSettings settings = UserSettings(program);
  QStringList history;
  for (const std::string& name : WithRecentDevice(RecentSoundCards(program), card)) {
    history.append(FromUtf8(name));
  }
  settings.setValue(kSoundCardHistoryKey, history);
  // A recording or a simulated device: the card chosen before stays the one to start on.
  if (KeptForNextStart(card)) settings.setValue(kSoundCardKey, FromUtf8(card));
}

QString CaptionOnDevice(const QString& caption, const std::string& device) {
  // The word alone: the main windows are narrow, and a window manager that shortens a long
  // caption would cut the word or the program's name; the details window names the device.
  if (!IsSimulatedDevice(device)) return caption;
  return caption + QStringLiteral(" — имитатор");
}

std::optional<std::string> StartOnRememberedCard(const char* program, bool need_playback,
                                                 AudioDevices& devices) {
  StartDevice start = ChooseStartDevice(
      RememberedSoundCard(program), [need_playback] { return UsableSoundCards(need_playback); },
      MakeAudioDevices);
  if (!start.name.empty()) devices = std::move(start.devices);
  if (start.notice) std::fprintf(stderr, "%s: %s\n", program, start.notice->c_str());
  return start.notice;
}

void AskAndSwitchSoundCard(QWidget* parent, const char* program, const ErrorGuard& guard,
                           const std::function<SoundCardList()>& list, const std::string& current,
                           const std::function<void(const std::string&)>& switch_to) {
  SoundCardList cards;
  guard.Run([&] { cards = list(); });
  const std::optional<std::string> chosen =
      AskSoundCard(parent, cards, RecentSoundCards(program), current);
  if (chosen) switch_to(*chosen);
}

}  // namespace meters::gui
