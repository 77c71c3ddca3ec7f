// The simulated cards as devices (sim_devices.h): the jig's and the signal's sources and sinks,
// paced in real time and refusing the rates a card would, and the jig without real time.
#include "common/audio/sim_devices.h"

#include <algorithm>
#include <complex>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/audio/jig.h"
#include "common/audio/jig_circuit.h"
#include "common/audio/pacer.h"
#include "common/audio/sim_settings.h"
#include "common/error.h"

namespace meters {
namespace {

constexpr double kPi = std::numbers::pi;

// A simulated card, like a real one, refuses a rate that no card plausibly works at; the
// error, or none.
std::optional<AppError> RefusedRate(std::int32_t rate) {
  if (rate >= kLowestCardRate && rate <= kHighestCardRate) return std::nullopt;
  return AppError::WithWindowText(
      "the simulated sound card does not work at " + std::to_string(rate) + " Hz; it takes " +
          std::to_string(kLowestCardRate) + " to " + std::to_string(kHighestCardRate) + " Hz",
      "Звуковая карта не поддерживает частоту дискретизации " + std::to_string(rate) + " Гц",
      AppError::Kind::kRateRefused);
}

class JigSource : public FrameSource {
 public:
  explicit JigSource(std::shared_ptr<Jig> jig) : jig_(std::move(jig)) {}
  bool Open(std::int32_t rate) override {
    error_ = RefusedRate(rate);
    if (error_) return false;
    jig_->SetRate(rate);
    pacer_.Start(rate);
    return true;
  }
  std::size_t Read(StereoFrame* out, std::size_t frames) override {
    if (!pacer_.Advance(frames)) return 0;
    jig_->Pull(out, frames);
    return frames;
  }
  void Interrupt() override { pacer_.Interrupt(); }
  void Close() override {}
  std::optional<AppError> Error() const override { return error_; }

 private:
  std::shared_ptr<Jig> jig_;
  Pacer pacer_;
  std::optional<AppError> error_;
};

class JigSink : public FrameSink {
 public:
  explicit JigSink(std::shared_ptr<Jig> jig) : jig_(std::move(jig)) {}
  bool Exists() override { return true; }
  bool Open(std::int32_t rate) override {
    error_ = RefusedRate(rate);
    if (error_) return false;
    jig_->SetRate(rate);
    pacer_.Start(rate);
    return true;
  }
  // The whole buffer goes into the circuit when it starts to play, so that the inputs hear
  // it as it plays; what a reset cuts off is taken back.
  void Play(const StereoFrame* frames, std::size_t count,
            const std::function<bool()>& abort) override {
    jig_->Push(frames, count);
    constexpr std::size_t kSlice = 256;
    std::size_t done = 0;
    for (; done < count && !abort(); done += kSlice) pacer_.Advance(std::min(kSlice, count - done));
    if (done < count) jig_->TakeBack(count - done);
  }
  void Interrupt() override { pacer_.Interrupt(); }
  void Close() override {}
  std::optional<AppError> Error() const override { return error_; }

 private:
  std::shared_ptr<Jig> jig_;
  Pacer pacer_;
  std::optional<AppError> error_;
};

// A sink that plays nothing, in real time.
class SilentSink : public FrameSink {
 public:
  bool Exists() override { return true; }
  bool Open(std::int32_t rate) override {
    error_ = RefusedRate(rate);
    if (error_) return false;
    pacer_.Start(rate);
    return true;
  }
  void Play(const StereoFrame*, std::size_t count, const std::function<bool()>& abort) override {
    constexpr std::size_t kSlice = 256;
    for (std::size_t done = 0; done < count && !abort(); done += kSlice) {
      pacer_.Advance(std::min(kSlice, count - done));
    }
  }
  void Interrupt() override { pacer_.Interrupt(); }
  void Close() override {}
  std::optional<AppError> Error() const override { return error_; }

 private:
  Pacer pacer_;
  std::optional<AppError> error_;
};

// Two independent test signals for the frequency meter, paced in real time.
class SignalSource : public FrameSource {
 public:
  explicit SignalSource(const std::string& keys) : signal_(keys) {}

  bool Open(std::int32_t rate) override {
    error_ = RefusedRate(rate);
    if (error_) return false;
    signal_.Start(rate);
    pacer_.Start(rate);
    return true;
  }
  std::size_t Read(StereoFrame* out, std::size_t frames) override {
    if (!pacer_.Advance(frames)) return 0;
    signal_.Fill(out, frames);
    return frames;
  }
  void Interrupt() override { pacer_.Interrupt(); }
  void Close() override {}
  std::optional<AppError> Error() const override { return error_; }

 private:
  SimSignal signal_;
  Pacer pacer_;
  std::optional<AppError> error_;
};

}  // namespace

SimCard MakeSimCard(const std::string& keys) {
  const SimSettings settings = ParseSettings(keys);
  const bool signal =
      settings.wave_given || std::any_of(std::begin(kSignalKeys), std::end(kSignalKeys),
                                         [&](const char* key) { return settings.Has(key); });
  if (signal) return {std::make_unique<SignalSource>(keys), std::make_unique<SilentSink>()};
  auto jig = std::make_shared<Jig>(settings);
  return {std::make_unique<JigSource>(jig), std::make_unique<JigSink>(jig)};
}

OfflineJig::OfflineJig(const std::string& keys, std::int32_t rate)
    : jig_(std::make_unique<Jig>(ParseSettings(keys), false)) {
  jig_->SetRate(rate);
}

OfflineJig::~OfflineJig() = default;

std::vector<StereoFrame> OfflineJig::Play(const std::vector<StereoFrame>& played) {
  jig_->Push(played.data(), played.size());
  std::vector<StereoFrame> recorded(jig_->Available());
  jig_->Pull(recorded.data(), recorded.size());
  return recorded;
}

std::vector<StereoFrame> RunJig(const std::string& keys, std::int32_t rate,
                                const std::vector<StereoFrame>& played) {
  return OfflineJig(keys, rate).Play(played);
}

JigResponse JigAnalyticResponse(const std::string& keys, double f) {
  const SimSettings settings = ParseSettings(keys);
  const JigCircuit circuit(settings);
  JigResponse response{circuit.Heard(0, f), circuit.Heard(1, f)};
  if (settings.Get("swap", 0) != 0) std::swap(response.left, response.right);
  return response;
}

std::complex<double> JigComponentImpedance(const std::string& keys, double f) {
  const SimSettings s = ParseSettings(keys);
  const std::complex<double> jw(0, 2 * kPi * f);
  std::complex<double> z = s.Get("r", 0) + s.Get("rl", 0) + jw * s.Get("l", 0);
  if (s.Get("c", 0) > 0) z += 1.0 / (jw * s.Get("c", 0));
  if (!s.net.empty()) z += s.net.Impedance(jw);
  const double cpar = s.Get("cpar", 0);
  if (cpar > 0) z /= 1.0 + jw * cpar * z;
  return z;
}

std::unique_ptr<FrameSink> MakeSilentSink() {
  return std::make_unique<SilentSink>();
}

}  // namespace meters
