#include "common/audio/device_errors.h"

namespace meters {
namespace {

// Both spellings arrive here: MakeAudioDevices gives the PortAudio back ends an empty name but the
// threaded devices "default".
bool IsDefault(const std::string& name) {
  return name.empty() || name == "default";
}

std::string English(const std::string& name, bool recording) {
  return std::string(recording ? "recording" : "playback") + " device '" +
         (IsDefault(name) ? std::string("default") : name) + "'";
}

// Opens a sentence in the feminine nominative, so the callers' verbs must agree with it, as in
// "перестала" and "записала".
std::string Russian(const std::string& name) {
  return IsDefault(name) ? std::string("Звуковая карта по умолчанию")
                         : "Звуковая карта «" + name + "»";
}

// An infinitive, to fit after both "может" and "перестала".
const char* RussianJob(bool recording) {
  return recording ? "записывать" : "воспроизводить звук";
}

// Brings its own colon, so an empty reason leaves no stray punctuation at the end.
std::string WithReason(const std::string& reason) {
  return reason.empty() ? std::string() : ": " + reason;
}

}  // namespace

AppError DeviceNotFound(const std::string& name, bool recording) {
  // Russian() does not fit here: the card's name stands in mid-sentence, and the default device
  // needs another sentence altogether.
  const std::string russian =
      IsDefault(name)
          ? std::string("Нет звуковой карты, которая может ") + RussianJob(recording)
          : "Не найдена звуковая карта «" + name + "», которая может " + RussianJob(recording);
  return AppError::WithWindowText(English(name, recording) + " not found", russian);
}

AppError DeviceDoesNotOpen(const std::string& name, bool recording,
                           std::optional<std::int32_t> rate, const std::string& reason) {
  // The leading space belongs to the fragment: 48000 gives " at 48000 Hz", and no rate gives
  // nothing.
  const std::string at = rate ? " at " + std::to_string(*rate) + " Hz" : std::string();
  const std::string russian_at = rate ? " на " + std::to_string(*rate) + " Гц" : std::string();
  return AppError::WithWindowText(
      English(name, recording) + " does not open" + at + WithReason(reason),
      Russian(name) + " не открывается для " + (recording ? "записи" : "воспроизведения") +
          russian_at + WithReason(reason));
}

AppError DeviceRefusesRate(const std::string& name, bool recording, std::int32_t rate,
                           const std::string& reason) {
  return AppError::WithWindowText(English(name, recording) + " does not open at " +
                                      std::to_string(rate) + " Hz" + WithReason(reason),
                                  RateRefusedText(name, rate) + WithReason(reason),
                                  AppError::Kind::kRateRefused);
}

std::string RateRefusedText(const std::string& name, std::int32_t rate) {
  return Russian(name) + " не поддерживает частоту дискретизации " + std::to_string(rate) + " Гц";
}

AppError DeviceStopped(const std::string& name, bool recording, const std::string& reason) {
  return AppError::WithWindowText(
      English(name, recording) + " stopped working" + WithReason(reason),
      Russian(name) + " перестала " + RussianJob(recording) + WithReason(reason));
}

AppError DeviceDoesNotAnswer(const std::string& name, bool recording) {
  return AppError::WithWindowText(English(name, recording) + " does not answer",
                                  Russian(name) + " не отвечает");
}

AppError DeviceSilent(const std::string& name, std::int32_t rate, std::int64_t seconds) {
  return AppError::WithWindowText(
      "nothing came from " + English(name, true) + " at " + std::to_string(rate) + " Hz in " +
          std::to_string(seconds) + " s",
      Russian(name) + " ничего не записала за " + std::to_string(seconds) + " с (" +
          std::to_string(rate) + " Гц)");
}

}  // namespace meters
