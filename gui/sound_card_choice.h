// The sound-card choice that both main windows offer in their context menus: the dialog of the
// usable cards, the card remembered per user for the next start, and the start on it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/sound_cards.h"

class QString;
class QWidget;

namespace meters::gui {

class ErrorGuard;

// The sound cards the program can use, by the names that --device accepts, and a line for a
// name of one's own (a simulated device or a recording file) that offers the names chosen last
// (`recent`, most recent first). Returns the chosen name ("" for the system's default), or
// nothing when cancelled.
std::optional<std::string> AskSoundCard(QWidget* parent, const SoundCardList& cards,
                                        const std::vector<std::string>& recent,
                                        const std::string& current);

// The per-user memory of the chosen sound card, in the toolkit's settings of `program`. A
// recording file or a simulated device is not remembered (KeptForNextStart): the card chosen
// before it stays. Every name chosen joins the names the choice offers again (WithRecentDevice).
std::string RememberedSoundCard(const char* program);
void RememberSoundCard(const char* program, const std::string& name);
// The names chosen last, most recent first.
std::vector<std::string> RecentSoundCards(const char* program);

// A main window's caption while it measures on `device`: on a simulated one, the caption
// followed by " — имитатор", so that no reading is taken for a real card's.
QString CaptionOnDevice(const QString& caption, const std::string& device);

// Without --device a window starts on the card chosen last time while it is there: replaces
// `devices` with that card's, or, when it is gone, says so on standard error and returns the
// line to show in the window.
std::optional<std::string> StartOnRememberedCard(const char* program, bool need_playback,
                                                 AudioDevices& devices);

// The menu's sound-card choice: the cards of `list` (its error shown by `guard`) and the names
// `program` chose last offered with `current` selected, then `switch_to` the chosen name.
void AskAndSwitchSoundCard(QWidget* parent, const char* program, const ErrorGuard& guard,
                           const std::function<SoundCardList()>& list, const std::string& current,
                           const std::function<void(const std::string&)>& switch_to);

}  // namespace meters::gui
