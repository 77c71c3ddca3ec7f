#include "gui/sound_card_choice.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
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
    list->item(0)->setFlags(Qt::NoItemFlags);
  }
  layout->addWidget(list);
  layout->addWidget(new QLabel(
      QStringLiteral("Устройство (имя, как у --device; пусто — по умолчанию):"), &dialog));
  auto* name = new QLineEdit(FromUtf8(current == "default" ? std::string() : current), &dialog);
  layout->addWidget(name);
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
  return UserSettings(program).value(kSoundCardKey).toString().toStdString();
}

void RememberSoundCard(const char* program, const std::string& card) {
  if (!KeptForNextStart(card)) return;  // a recording: the card chosen before stays remembered
  UserSettings(program).setValue(kSoundCardKey, FromUtf8(card));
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

void AskAndSwitchSoundCard(QWidget* parent, const ErrorGuard& guard,
                           const std::function<std::vector<std::string>()>& list,
                           const std::string& current,
                           const std::function<void(const std::string&)>& switch_to) {
  std::vector<std::string> cards;
  guard.Run([&] { cards = list(); });
  const std::optional<std::string> chosen = AskSoundCard(parent, cards, current);
  if (chosen) switch_to(*chosen);
}

}  // namespace meters::gui
