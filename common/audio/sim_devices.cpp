#include "common/audio/sim_devices.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <complex>
#include <deque>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/audio/fft.h"
#include "common/audio/jig_network.h"
#include "common/audio/pacer.h"
#include "common/error.h"
#include "common/parse.h"

namespace meters {
namespace {

constexpr double kPi = std::numbers::pi;

// The checked ranges keep every sample finite; a value that is not a number would still be
// silence rather than an undefined conversion.
std::int16_t ToSample(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::nearbyint(value), -32768.0, 32767.0));
}

// The range each key accepts, in its unit. Zero input resistance shorts the right input and
// leaves no circuit to measure; the other limits keep the circuit's arithmetic finite.
struct KeyRange {
  const char* key;
  double low;
  double high;
  const char* range;     // as the operator would type it
  bool off_too = false;  // 0 (none) is taken as well
};
// clang-format off
constexpr KeyRange kRanges[] = {
    {"r", 0, 1e9, "0 to 1000M"},    {"c", 0, 1, "0 to 1"},         {"l", 0, 1e3, "0 to 1k"},
    {"rl", 0, 1e9, "0 to 1000M"},   {"ref", 0, 1e9, "0 to 1000M"}, {"rin", 1, 1e9, "1 to 1000M"},
    {"noise", 0, 1e5, "0 to 100k"}, {"f1", 0, 1e6, "0 to 1M"},     {"f2", 0, 1e6, "0 to 1M"},
    {"a1", 0, 1e6, "0 to 1M"},      {"a2", 0, 1e6, "0 to 1M"},
    {"gain2", 0, 10, "0 to 10"},    {"delay2", -1e-3, 1e-3, "-1m to 1m"},
    {"cpar", 0, 1e-6, "0 to 1u"},   {"swap", 0, 1, "0 or 1"},
    {"rout", 0, 1e6, "0 to 1M"},    {"cout", 0, 1, "0 to 1"},
    {"rin1", 1, 1e9, "1 to 1000M"}, {"rin2", 1, 1e9, "1 to 1000M"},
    {"cc1", 0, 1, "0 to 1"},        {"cc2", 0, 1, "0 to 1"},
    {"cin1", 0, 1e-6, "0 to 1u"},   {"cin2", 0, 1e-6, "0 to 1u"},
    {"aa1", 1, 1e6, "0, or 1 to 1M", true}, {"aa2", 1, 1e6, "0, or 1 to 1M", true},
    {"xtalk", -200, -20, "-200 to -20"}, {"seed", 0, 4294967295.0, "0 to 4294967295"},
    {"hum1", 0, 1, "0 to 1"},       {"hum2", 0, 1, "0 to 1"},
    {"humf", 40, 70, "40 to 70"},   {"hum3", 0, 1, "0 to 1"},
    {"hum5", 0, 1, "0 to 1"},       {"hum7", 0, 1, "0 to 1"},
};
// clang-format on
// The keys of a real card's output and inputs; a jig with none of them is the plain one.
constexpr const char* kCardKeys[] = {"rout", "cout", "rin1", "rin2", "cc1",  "cc2",
                                     "cin1", "cin2", "aa1",  "aa2",  "xtalk"};
// card=typical: a plausible card, its two inputs a few per cent apart.
struct Preset {
  const char* key;
  double value;
};
constexpr Preset kTypicalCard[] = {
    {"rout", 75},  {"cout", 100e-6}, {"rin1", 22e3},    {"rin2", 22.7e3},
    {"cc1", 1e-6}, {"cc2", 1.05e-6}, {"cin1", 150e-12}, {"cin2", 170e-12},
    {"aa1", 80e3}, {"aa2", 76e3},    {"xtalk", -90},    {"cpar", 3e-12},
};
// The signal source's own keys.
constexpr KeyRange kSignalRanges[] = {
    {"ppm", -1e4, 1e4, "-10k to 10k"},
    {"drift", -1e3, 1e3, "-1k to 1k"},
    {"h2", 0, 1, "0 to 1"},
    {"h3", 0, 1, "0 to 1"},
    {"h5", 0, 1, "0 to 1"},
    {"duty", 0, 1, "0 to 1"},
    {"ph2", -360, 360, "-360 to 360"},
};

// Keys that make a "sim:" card the frequency meter's signal source.
constexpr const char* kSignalKeys[] = {"f1", "f2", "a1", "a2",   "ppm", "drift",
                                       "h2", "h3", "h5", "duty", "ph2"};

constexpr const char* kSuffixText = "p n u m k M (case matters)";

struct SimSettings {
  std::map<std::string, double> numbers;
  std::string wave = "sine";
  bool wave_given = false;
  std::string card = "ideal";
  JigNetwork net;  // in series with r, l and c; empty when not given

  double Get(const std::string& key, double fallback) const {
    const auto it = numbers.find(key);
    return it == numbers.end() ? fallback : it->second;
  }
  bool Has(const std::string& key) const { return numbers.count(key) != 0; }
};

SimSettings ParseSettings(const std::string& keys) {
  SimSettings settings;
  std::size_t pos = 0;
  while (pos < keys.size()) {
    std::size_t end = keys.find(',', pos);
    if (end == std::string::npos) end = keys.size();
    const std::string item = keys.substr(pos, end - pos);
    pos = end + 1;
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) throw AppError("sim: " + Quoted(item) + " is not KEY=VALUE");
    const std::string key = item.substr(0, eq);
    std::string value = item.substr(eq + 1);
    if (key == "card") {
      if (value != "ideal" && value != "typical") {
        throw AppError("sim: card must be ideal or typical, not " + Quoted(value));
      }
      settings.card = value;
      continue;
    }
    if (key == "net") {
      settings.net = JigNetwork(value);
      continue;
    }
    if (key == "wave") {
      if (value != "sine" && value != "square" && value != "triangle" && value != "pulse") {
        throw AppError("sim: wave must be sine, square, triangle or pulse, not " + Quoted(value));
      }
      settings.wave = value;
      settings.wave_given = true;
      continue;
    }
    const auto is_key = [&](const KeyRange& r) { return key == r.key; };
    auto range = std::find_if(std::begin(kRanges), std::end(kRanges), is_key);
    if (range == std::end(kRanges)) {
      range = std::find_if(std::begin(kSignalRanges), std::end(kSignalRanges), is_key);
      if (range == std::end(kSignalRanges)) throw AppError("sim: unknown key " + Quoted(key));
    }
    const SuffixedParse parsed = ParseSuffixed(value, kSiSuffixes);
    if (parsed.bad_suffix != std::string_view::npos) {
      const std::size_t at = parsed.bad_suffix;
      throw AppError(
          "sim: " + Quoted(item) + ": " +
          Quoted(value.substr(at, std::max<std::size_t>(Utf8CharacterLength(value, at), 1))) +
          " is not a suffix; the suffixes are " + kSuffixText);
    }
    if (!parsed.value) {
      throw AppError("sim: " + Quoted(item) + " needs a number, optionally with a suffix " +
                     kSuffixText);
    }
    const double number = *parsed.value;
    // A switch is on or off; a seed is a whole number.
    const bool whole = key == "swap"   ? number == 0 || number == 1
                       : key == "seed" ? number == std::floor(number)
                                       : true;
    const bool off = range->off_too && number == 0;
    if (!(off || (number >= range->low && number <= range->high)) || !whole) {
      throw AppError("sim: " + Quoted(item) + " is out of range; " + key + " takes " +
                     range->range);
    }
    settings.numbers[key] = number;
  }
  // The preset fills in what is not given; an explicit rin stands for both inputs.
  if (settings.card == "typical") {
    for (const Preset& p : kTypicalCard) {
      const bool per_input = std::string_view(p.key).starts_with("rin");
      if (!settings.Has(p.key) && !(per_input && settings.Has("rin"))) {
        settings.numbers[p.key] = p.value;
      }
    }
  }
  return settings;
}

// Polynomials in s (rad/s), the lowest power first. The jig's circuit as ratios of them gives
// its poles, and its response at 0 Hz, where a capacitor's impedance is infinite. Every
// coefficient of a passive circuit's polynomials is a sum of positive products, so they keep
// the full precision of the component values.
using Poly = std::vector<double>;

Poly Trimmed(Poly p) {
  while (p.size() > 1 && p.back() == 0) p.pop_back();
  return p;
}

Poly Times(const Poly& a, const Poly& b) {
  Poly c(a.size() + b.size() - 1, 0.0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
  }
  return Trimmed(c);
}

Poly Plus(const Poly& a, const Poly& b) {
  Poly c(std::max(a.size(), b.size()), 0.0);
  for (std::size_t i = 0; i < a.size(); ++i) c[i] += a[i];
  for (std::size_t i = 0; i < b.size(); ++i) c[i] += b[i];
  return Trimmed(c);
}

std::complex<double> Value(const Poly& p, std::complex<double> s) {
  std::complex<double> v = 0;
  for (auto it = p.rbegin(); it != p.rend(); ++it) v = v * s + *it;
  return v;
}

bool IsZero(const Poly& p) {
  return std::all_of(p.begin(), p.end(), [](double v) { return v == 0; });
}

// How many powers of s divide p: its lowest coefficients that are exactly zero.
std::size_t LowZeros(const Poly& p) {
  std::size_t k = 0;
  while (k + 1 < p.size() && p[k] == 0) ++k;
  return k;
}

// num / den with the powers of s that divide both taken out.
std::pair<Poly, Poly> Reduced(Poly num, Poly den) {
  num = Trimmed(std::move(num));
  den = Trimmed(std::move(den));
  if (IsZero(num)) return {{0.0}, {1.0}};
  const auto k = static_cast<std::ptrdiff_t>(std::min(LowZeros(num), LowZeros(den)));
  num.erase(num.begin(), num.begin() + k);
  den.erase(den.begin(), den.begin() + k);
  return {num, den};
}

// One root of the polynomial a (complex coefficients, degree m) by Laguerre's method from x,
// which finds the root nearest to where it starts and cannot stall on a cycle.
std::complex<double> Laguerre(const std::vector<std::complex<double>>& a, std::size_t m,
                              std::complex<double> x) {
  constexpr int kSteps = 10;
  constexpr double kFractions[] = {0.5, 0.25, 0.75, 0.13, 0.38, 0.62, 0.88, 1.0};
  constexpr int kMaxIterations = kSteps * 8;
  const double eps = std::numeric_limits<double>::epsilon();
  const auto degree = static_cast<double>(m);
  for (int iteration = 1; iteration < kMaxIterations; ++iteration) {
    std::complex<double> b = a[m];
    std::complex<double> d = 0;
    std::complex<double> f = 0;
    double error = std::abs(b);
    const double size = std::abs(x);
    for (std::size_t j = m; j-- > 0;) {
      f = x * f + d;
      d = x * d + b;
      b = x * b + a[j];
      error = std::abs(b) + size * error;
    }
    if (std::abs(b) <= error * eps) return x;
    const std::complex<double> g = d / b;
    const std::complex<double> h = g * g - 2.0 * f / b;
    const std::complex<double> root = std::sqrt((degree - 1) * (degree * h - g * g));
    std::complex<double> denominator = g + root;
    if (std::abs(g - root) > std::abs(denominator)) denominator = g - root;
    const std::complex<double> step = std::abs(denominator) > 0
                                          ? degree / denominator
                                          : std::polar(1 + size, static_cast<double>(iteration));
    if (x - step == x) return x;
    x -= iteration % kSteps != 0 ? step : kFractions[iteration / kSteps - 1] * step;
  }
  return x;
}

// The roots of p (p[0] != 0), found from the smallest up with each divided out, then each
// refined on p itself by Newton's method. The variable is scaled so that the coefficients
// balance. A root within rounding of the real axis is made real.
std::vector<std::complex<double>> Roots(const Poly& p) {
  using Complex = std::complex<double>;
  const std::size_t n = p.size() - 1;
  if (n == 0 || p[0] == 0) return {};
  const double scale = std::pow(std::fabs(p[0] / p[n]), 1.0 / static_cast<double>(n));
  std::vector<Complex> a(n + 1);
  double power = 1;
  double largest = 0;
  for (std::size_t i = 0; i <= n; ++i, power *= scale) {
    a[i] = p[i] * power;
    largest = std::max(largest, std::abs(a[i]));
  }
  for (Complex& v : a) v /= largest;
  std::vector<Complex> work = a;
  std::vector<Complex> roots;
  for (std::size_t m = n; m >= 1; --m) {
    const Complex x = Laguerre(work, m, 0.0);
    roots.push_back(x);
    Complex b = work[m];
    for (std::size_t j = m; j-- > 0;) {
      const Complex c = work[j];
      work[j] = b;
      b = x * b + c;
    }
  }
  const auto newton = [&](auto x) {
    for (int i = 0; i < 30; ++i) {
      decltype(x) value = 0;
      decltype(x) slope = 0;
      for (std::size_t j = n + 1; j-- > 0;) {
        slope = slope * x + value;
        value = value * x + static_cast<decltype(x)>(a[j].real());
      }
      if (slope == decltype(x)(0)) break;
      const auto step = value / slope;
      x -= step;
      if (std::abs(step) <= 1e-16 * std::abs(x)) break;
    }
    return x;
  };
  for (Complex& x : roots) {
    x = newton(x);
    if (std::fabs(x.imag()) <= 1e-10 * std::abs(x)) x = newton(x.real());
    x *= scale;
  }
  return roots;
}

// A ratio of polynomials and its poles: the roots of the denominator that are not also roots
// of the numerator, of a conjugate pair only the one above the real axis.
struct Fraction {
  Poly num{1.0};
  Poly den{1.0};
  std::vector<std::complex<double>> poles;

  std::complex<double> At(std::complex<double> s) const { return Value(num, s) / Value(den, s); }
};

Fraction MakeFraction(Poly num, Poly den) {
  Fraction f;
  std::tie(f.num, f.den) = Reduced(std::move(num), std::move(den));
  for (const std::complex<double> root : Roots(f.den)) {
    if (root.imag() < 0) continue;
    double size = 0;
    for (auto it = f.num.rbegin(); it != f.num.rend(); ++it) size = size * std::abs(root) + *it;
    if (std::abs(Value(f.num, root)) <= 1e-12 * std::fabs(size)) continue;
    f.poles.push_back(root);
  }
  return f;
}

// An impedance as a ratio of polynomials.
struct Impedance {
  Poly num;
  Poly den;
};

Impedance Resistor(double r) {
  return {{r}, {1.0}};
}
Impedance Capacitor(double c) {
  return {{1.0}, {0.0, c}};
}
Impedance Inductor(double l) {
  return {{0.0, l}, {1.0}};
}
Impedance Series(const Impedance& a, const Impedance& b) {
  auto [num, den] = Reduced(Plus(Times(a.num, b.den), Times(b.num, a.den)), Times(a.den, b.den));
  return {num, den};
}
Impedance Parallel(const Impedance& a, const Impedance& b) {
  auto [num, den] = Reduced(Times(a.num, b.num), Plus(Times(a.num, b.den), Times(b.num, a.den)));
  return {num, den};
}

// The jig's circuit. The left output drives, through the card's output resistance and coupling
// capacitor, the left input and the component under test in series with the shunt (the
// reference resistor in parallel with the right input). Each input is its coupling capacitor
// and input resistance, with its capacitance across the jack; it records the voltage across
// its input resistance through its anti-alias low-pass. The right input has its own gain and
// delay, and hears the left's recording as crosstalk. The component (Zx) is r, l and c in
// series, a short when none is given, with cpar across it.
//
// Without any of the card's keys the left input hears the output itself and the right input the
// divider Zs / (Zx + Zs), computed as the plain jig always computed it.
class JigCircuit {
 public:
  struct Pole {
    std::complex<double> at;       // rad/s; of a conjugate pair, the one above the real axis
    std::complex<double> residue;  // of the input's response there, per second
  };

  explicit JigCircuit(const SimSettings& s)
      : r_(s.Get("r", 0) + s.Get("rl", 0)),
        c_(s.Get("c", 0)),
        l_(s.Get("l", 0)),
        net_(s.net),
        cpar_(s.Get("cpar", 0)),
        ref_(s.Get("ref", 1000)),
        rin1_(s.Get("rin1", s.Get("rin", 47000))),
        rin2_(s.Get("rin2", s.Get("rin", 47000))),
        rout_(s.Get("rout", 0)),
        cout_(s.Get("cout", 0)),
        cc1_(s.Get("cc1", 0)),
        cc2_(s.Get("cc2", 0)),
        cin1_(s.Get("cin1", 0)),
        cin2_(s.Get("cin2", 0)),
        aa1_(s.Get("aa1", 0)),
        aa2_(s.Get("aa2", 0)),
        xtalk_(s.Has("xtalk") ? std::pow(10.0, s.Get("xtalk", 0) / 20) : 0),
        gain2_(s.Get("gain2", 1)),
        delay2_(s.Get("delay2", 0)),
        plain_(std::none_of(std::begin(kCardKeys), std::end(kCardKeys),
                            [&](const char* key) { return s.Has(key); })) {
    const double rin = s.Get("rin", 47000);
    shunt_ = ref_ > 0 ? ref_ * rin / (ref_ + rin) : rin;
    if (!plain_) Build();
  }

  bool plain() const { return plain_; }
  // The left input hears the output itself.
  bool LeftIsDirect() const {
    return plain_ || (rout_ == 0 && cout_ == 0 && cc1_ == 0 && aa1_ == 0);
  }

  // What the left (0) or right (1) input records, per unit played, at f Hz, before any swap.
  std::complex<double> Heard(int input, double f) const {
    if (plain_) return input == 0 ? 1.0 : PlainDivider(f);
    return HeardAt(input, {0, 2 * kPi * f});
  }

  // The poles of the input's response for which `wanted` holds, with their residues; nothing
  // when two poles lie so close that rounding would swamp their residues: two roots of one
  // polynomial closer than a millionth, which its roots are not accurate enough to separate,
  // or two of different parts closer than 1e-10. Each residue is the response's integral
  // around a circle about its pole, clear of every other pole, where the trapezoid rule
  // converges geometrically; so a pole that another part's zero cancels comes out with none,
  // and one that the output and the crosstalk share with their sum.
  template <typename Wanted>
  std::optional<std::vector<Pole>> Poles(int input, const Wanted& wanted) const {
    struct Part {
      const Fraction* fraction;
      int source;  // parts with one source share their poles' polynomial
    };
    // The right input's response shares the left's denominator unless the output is ideal.
    const int shared = rout_ == 0 && cout_ == 0 ? 2 : 1;
    std::vector<Part> parts = {{&left_, 1}, {&aa1_filter_, 3}};
    if (input == 1) {
      if (xtalk_ == 0) parts.clear();
      parts.insert(parts.begin(), {{&right_, shared}, {&aa2_filter_, 4}});
    }
    struct Found {
      std::complex<double> at;
      int source;
    };
    std::vector<Found> avoid{{0.0, -1}};  // the formulas' impedances are infinite at 0
    std::vector<Found> found;
    for (const Part& part : parts) {
      for (const std::complex<double> p : part.fraction->poles) {
        avoid.push_back({p, part.source});
        avoid.push_back({std::conj(p), part.source});
        const auto same = [&](const Found& f) { return f.at == p; };
        if (wanted(p) && std::none_of(found.begin(), found.end(), same)) {
          found.push_back({p, part.source});
        }
      }
    }
    std::vector<Pole> poles;
    for (const Found& p : found) {
      double apart = std::numeric_limits<double>::infinity();
      for (const Found& q : avoid) {
        if (q.at == p.at) continue;
        const double distance = std::abs(q.at - p.at);
        if (distance < (q.source == p.source ? 1e-6 : 1e-10) * std::abs(p.at)) return std::nullopt;
        apart = std::min(apart, distance);
      }
      const double radius = apart / 4;
      constexpr int kPoints = 32;
      std::complex<double> sum = 0;
      for (int k = 0; k < kPoints; ++k) {
        const std::complex<double> u = std::polar(1.0, 2 * kPi * (k + 0.5) / kPoints);
        sum += HeardAt(input, p.at + radius * u) * u;
      }
      poles.push_back({p.at, sum * radius / static_cast<double>(kPoints)});
    }
    return poles;
  }

 private:
  // The divider of the plain jig, with the right input's gain and delay.
  std::complex<double> PlainDivider(double f) const {
    const double w = 2 * kPi * f;
    std::complex<double> zx(r_, w * l_);
    if (c_ > 0) {
      if (w == 0) return 0;  // the capacitor blocks a constant voltage
      zx += std::complex<double>(0, -1 / (w * c_));
    }
    if (!net_.empty()) {
      const std::complex<double> net = net_.Impedance({0, w});
      if (std::isinf(net.real())) return 0;  // open at 0 Hz
      zx += net;
    }
    if (cpar_ > 0) zx /= 1.0 + std::complex<double>(0, w * cpar_) * zx;
    return gain2_ * shunt_ / (zx + shunt_) * std::polar(1.0, -w * delay2_);
  }

  // The input's response at a complex frequency s (rad/s).
  std::complex<double> HeardAt(int input, std::complex<double> s) const {
    std::complex<double> u1;
    std::complex<double> u2;
    if (s == 0.0) {
      u1 = left_.At(0);
      u2 = right_.At(0);
    } else {
      Network(s, u1, u2);
    }
    const std::complex<double> left = u1 * aa1_filter_.At(s);
    if (input == 0) return left;
    return gain2_ * std::exp(-s * delay2_) * u2 * aa2_filter_.At(s) + xtalk_ * left;
  }

  // The voltages across the left (u1) and right (u2) input resistances per unit played, at
  // s != 0.
  void Network(std::complex<double> s, std::complex<double>& u1, std::complex<double>& u2) const {
    const auto zc = [&](double c) { return 1.0 / (s * c); };
    std::complex<double> zx = r_ + s * l_;
    if (c_ > 0) zx += zc(c_);
    if (!net_.empty()) zx += net_.Impedance(s);
    if (cpar_ > 0) zx /= 1.0 + s * cpar_ * zx;
    const auto branch = [&](double rin, double cc) { return cc > 0 ? rin + zc(cc) : rin; };
    const auto input = [&](double rin, double cc, double cin) {
      const std::complex<double> z = branch(rin, cc);
      return cin > 0 ? z / (1.0 + s * cin * z) : z;
    };
    const std::complex<double> zin1 = input(rin1_, cc1_, cin1_);
    std::complex<double> zs = input(rin2_, cc2_, cin2_);
    if (ref_ > 0) zs = ref_ * zs / (ref_ + zs);
    const std::complex<double> zb = zx + zs;
    const std::complex<double> load = zin1 * zb / (zin1 + zb);
    std::complex<double> zout = rout_;
    if (cout_ > 0) zout += zc(cout_);
    const std::complex<double> a = load / (load + zout);
    const std::complex<double> b = zx == 0.0 ? a : a * zs / zb;
    u1 = a * rin1_ / branch(rin1_, cc1_);
    u2 = b * rin2_ / branch(rin2_, cc2_);
  }

  // The circuit's transfer functions as ratios of polynomials, for their poles and for 0 Hz.
  void Build() {
    Impedance zx = Resistor(r_);
    if (l_ > 0) zx = Series(zx, Inductor(l_));
    if (c_ > 0) zx = Series(zx, Capacitor(c_));
    if (!net_.empty()) {
      zx = Series(zx, net_.Fold<Impedance>(
                          [](JigNetwork::Kind kind, double value) {
                            return kind == JigNetwork::Kind::kResistor   ? Resistor(value)
                                   : kind == JigNetwork::Kind::kInductor ? Inductor(value)
                                                                         : Capacitor(value);
                          },
                          Series, Parallel));
    }
    if (cpar_ > 0) zx = Parallel(zx, Capacitor(cpar_));
    const auto input = [](double rin, double cc, double cin) {
      Impedance z = Resistor(rin);
      if (cc > 0) z = Series(z, Capacitor(cc));
      if (cin > 0) z = Parallel(z, Capacitor(cin));
      return z;
    };
    const Impedance zin1 = input(rin1_, cc1_, cin1_);
    Impedance zs = input(rin2_, cc2_, cin2_);
    if (ref_ > 0) zs = Parallel(Resistor(ref_), zs);
    // Zb = Zx + Zs = nb / (zx.den zs.den), kept unreduced so that V_B / V_A = Zs / Zb =
    // zs.num zx.den / nb.
    const Poly nb = Plus(Times(zx.num, zs.den), Times(zs.num, zx.den));
    // An input's coupling capacitor makes its high-pass s tau / (1 + s tau), tau = rin cc;
    // 1 + s tau is also the numerator of its input impedance (zin1.num; zs.num is ref times
    // it), which cancels it wherever the jack is driven through an impedance. Dividing it out
    // here leaves the root finder no pole and zero in one place.
    const double tau1 = rin1_ * cc1_;
    // zs.num s tau2 / (1 + s tau2):
    const Poly ref_tau2 = {0.0, (ref_ > 0 ? ref_ : 1) * rin2_ * cc2_};
    if (rout_ == 0 && cout_ == 0) {
      left_ = cc1_ > 0 ? MakeFraction({0.0, tau1}, {1.0, tau1}) : Fraction{};
      right_ = MakeFraction(Times(cc2_ > 0 ? ref_tau2 : zs.num, zx.den), nb);
    } else {
      Impedance zout = Resistor(rout_);
      if (cout_ > 0) zout = Series(zout, Capacitor(cout_));
      // V_A / V_G = Zload / (Zload + Zout) with Zload = Zin1 || Zb; the denominator holds the
      // circuit's natural frequencies.
      const Poly db = Times(zx.den, zs.den);
      const Poly e = Plus(Times(Times(zin1.num, nb), zout.den),
                          Times(zout.num, Plus(Times(zin1.num, db), Times(nb, zin1.den))));
      left_ = MakeFraction(Times(Times(cc1_ > 0 ? Poly{0.0, tau1} : zin1.num, nb), zout.den), e);
      right_ = MakeFraction(
          Times(Times(zin1.num, zout.den), Times(cc2_ > 0 ? ref_tau2 : zs.num, zx.den)), e);
    }
    const auto low_pass = [](double corner) {
      return corner > 0 ? MakeFraction({1.0}, {1.0, 1 / (2 * kPi * corner)}) : Fraction{};
    };
    aa1_filter_ = low_pass(aa1_);
    aa2_filter_ = low_pass(aa2_);
  }

  const double r_;
  const double c_;
  const double l_;
  const JigNetwork net_;
  const double cpar_;
  const double ref_;
  const double rin1_;
  const double rin2_;
  const double rout_;
  const double cout_;
  const double cc1_;
  const double cc2_;
  const double cin1_;
  const double cin2_;
  const double aa1_;
  const double aa2_;
  const double xtalk_;  // as a ratio
  const double gain2_;
  const double delay2_;
  const bool plain_;
  double shunt_ = 0;  // of the plain jig
  Fraction left_;     // the voltage across each input resistance per unit played
  Fraction right_;
  Fraction aa1_filter_;  // each input's anti-alias low-pass
  Fraction aa2_filter_;
};

}  // namespace

// The jig in motion. Each input that does not simply hear the output is a filter designed once
// per rate on a fine frequency grid, so that a sine anywhere up to 0.427 of the rate (20.5 kHz
// at 48 kHz) comes out as the analytic circuit gives it; above that its response fades
// smoothly to nothing at half the rate, where a sampled filter has to be real. The filter is a
// short FIR, applied block by block with overlap-save convolution, plus a one-pole recursion
// for each of the circuit's slow poles: a card's coupling capacitors die out over seconds, far
// longer than any FIR that could run in real time. Each recursion is the pole's exact sampled
// exponential, and the FIR is designed for what the recursions leave of the response, which
// dies out within a few thousand frames. The plain jig (none of the card's keys) has no
// recursions and computes exactly as it always has.
// Both channels come out kDelay frames late; with swap the inputs are crossed.
class Jig {
 public:
  explicit Jig(const SimSettings& s, bool real_time = true)
      : circuit_(s),
        noise_(s.Get("noise", 0)),
        hum_{s.Get("hum1", 0) * kCountsPerVolt, s.Get("hum2", 0) * kCountsPerVolt},
        hum_frequency_(s.Get("humf", 50)),
        hum_harmonics_{1, s.Get("hum3", 0), s.Get("hum5", 0), s.Get("hum7", 0)},
        swap_(s.Get("swap", 0) != 0),
        real_time_(real_time),
        random_(static_cast<std::uint32_t>(s.Get("seed", 12345))) {}

  void SetRate(std::int32_t rate) {
    std::lock_guard lock(mutex_);
    if (rate == rate_) return;
    rate_ = rate;
    heard_ = 0;
    Design();
    history_.assign(fft_->size(), 0);
    filled_ = 0;
    output_.clear();
  }

  // The frames that the output plays, as they are played.
  void Push(const StereoFrame* frames, std::size_t count) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
      history_[history_.size() - kBlock + filled_] = frames[i].left;
      if (++filled_ == kBlock) ProcessBlock();
    }
  }

  // Removes the last `count` frames handed on, which were never played.
  void TakeBack(std::size_t count) {
    std::lock_guard lock(mutex_);
    output_.erase(output_.end() - static_cast<std::ptrdiff_t>(std::min(count, output_.size())),
                  output_.end());
  }

  // What the inputs record; silence where nothing has been played.
  void Pull(StereoFrame* out, std::size_t count) {
    std::lock_guard lock(mutex_);
    const std::size_t have = std::min(count, output_.size());
    std::copy_n(output_.begin(), have, out);
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(have));
    std::fill(out + have, out + count, StereoFrame{0, 0});
    if (have < count) primed_ = false;
  }

  std::size_t Available() {
    std::lock_guard lock(mutex_);
    return output_.size();
  }

 private:
  static constexpr std::size_t kBlock = 4096;     // new frames per block
  static constexpr int kDelay = kJigDelayFrames;  // room for the filter's lead-in
  static constexpr std::size_t kCushion = 1024;   // against the two threads' jitter
  static constexpr std::size_t kMaxDesign = std::size_t{1} << 21;
  static constexpr std::size_t kMaxFilter = std::size_t{1} << 20;
  static constexpr double kNegligible = 1e-10;  // of the impulse response, full scale 1
  // A pole is left to a recursion when it dies out slower than e per kSlow frames, and lies
  // well inside the band the filter passes.
  static constexpr double kSlow = 64;

  // c z^n for n >= 0 (with its conjugate, for a pair), on the played sample kDelay frames back.
  struct Recursion {
    std::complex<double> pole;  // per frame
    std::complex<double> z;     // e^pole
    std::complex<double> c;
    bool pair;
    std::complex<double> state;
  };
  // What one input hears.
  struct Input {
    bool filtered = false;  // else the played sample itself
    std::vector<Recursion> recursions;
    std::vector<double> taps;                    // of the FIR, while it is designed
    std::vector<std::complex<double>> response;  // of the FIR, at the convolution's length
    std::vector<double> block;                   // the FIR's output of the last block
  };

  // 1 up to 0.427 of the rate, falling as a Gaussian edge to 1e-11 at half the rate, so that
  // the impulse response dies out within a few hundred frames either side.
  double Taper(double f) const {
    const double nyquist = rate_ / 2.0;
    const double pass = 0.427 * rate_;
    const double half_width = (nyquist - pass) / 2;
    return 0.5 * std::erfc((f - pass - half_width) / (half_width / 4.8));
  }

  // 1 - e^(pole - jw), where pole is per frame and w radians per frame: without the rounding
  // of e^pole, which near 1 would leave little of the difference.
  static std::complex<double> OneLess(std::complex<double> pole, double w) {
    const double angle = pole.imag() - w;
    const double half = std::sin(angle / 2);
    const double real = std::expm1(pole.real()) * std::cos(angle) - 2 * half * half;
    return -std::complex<double>(real, std::exp(pole.real()) * std::sin(angle));
  }

  // The recursions' response at f Hz.
  std::complex<double> Recursions(const Input& input, double f) const {
    std::complex<double> sum = 0;
    const double w = 2 * kPi * f / rate_;
    for (const Recursion& r : input.recursions) {
      sum += r.c / OneLess(r.pole, w);
      if (r.pair) sum += std::conj(r.c) / OneLess(std::conj(r.pole), w);
    }
    return sum;
  }

  // The impulse response of `target` from its values on a frequency grid fine enough that it
  // has died out in the grid's second half, cut where it stays negligible.
  template <typename Target>
  std::vector<double> ImpulseResponse(const Target& target) const {
    std::vector<double> h;
    for (std::size_t n = std::size_t{1} << 15;; n *= 2) {
      RealFft grid(n);
      for (std::size_t k = 0; k <= n / 2; ++k) {
        grid.spectrum()[k] = target(static_cast<double>(k) * rate_ / static_cast<double>(n));
      }
      grid.spectrum()[n / 2] = grid.spectrum()[n / 2].real();
      grid.Inverse();
      double tail = 0;
      for (std::size_t i = n / 2; i < n; ++i) tail = std::max(tail, std::fabs(grid.time()[i]));
      if (tail / static_cast<double>(n) < kNegligible || n == kMaxDesign) {
        h.assign(grid.time(), grid.time() + n / 2);
        for (double& v : h) v /= static_cast<double>(n);
        break;
      }
    }
    std::size_t length = kDelay + 1;
    for (std::size_t i = length; i < h.size(); ++i) {
      if (std::fabs(h[i]) >= kNegligible) length = i + 1;
    }
    h.resize(length);
    return h;
  }

  // Each filtered input's recursions and FIR; the FIR's transform at the length of the
  // convolution, which the longest FIR sets.
  void Design() {
    const double period = 1.0 / rate_;
    const auto slow = [&](std::complex<double> p) {
      const double decay = -p.real() * period;  // per frame
      return decay > 0 && decay < 1 / kSlow && std::fabs(p.imag()) < 2 * kPi * 0.35 * rate_;
    };
    std::size_t size = 2 * kBlock;
    for (int i = 0; i < 2; ++i) {
      Input& input = inputs_[i];
      input = Input{};
      input.filtered = i == 1 || !circuit_.LeftIsDirect();
      if (!input.filtered) continue;
      if (!circuit_.plain()) {
        if (const auto poles = circuit_.Poles(i, slow)) {
          for (const JigCircuit::Pole& p : *poles) {
            const std::complex<double> z = std::exp(p.at * period);
            // A pole that a zero cancels, or one too slow for its decay to survive rounding, is
            // left to the FIR, where it is negligible.
            if (std::abs(p.residue / p.at) < 1e-13 || std::abs(z) >= 1) continue;
            input.recursions.push_back(
                {p.at * period, z, p.residue * period, p.at.imag() != 0, 0.0});
          }
        }
      }
      const auto delay = [&](double f) { return std::polar(1.0, -2 * kPi * f * kDelay / rate_); };
      if (circuit_.plain()) {
        input.taps =
            ImpulseResponse([&](double f) { return circuit_.Heard(i, f) * Taper(f) * delay(f); });
      } else {
        input.taps = ImpulseResponse([&](double f) {
          return (circuit_.Heard(i, f) * Taper(f) - Recursions(input, f)) * delay(f);
        });
      }
      while (size < input.taps.size() + kBlock && size < kMaxFilter) size *= 2;
    }
    fft_ = std::make_unique<RealFft>(size);
    for (Input& input : inputs_) {
      if (!input.filtered) continue;
      const std::size_t length = std::min(input.taps.size(), size - kBlock);  // beyond: cut
      std::fill_n(fft_->time(), size, 0.0);
      std::copy_n(input.taps.begin(), length, fft_->time());
      fft_->Forward();
      input.response.assign(fft_->spectrum(), fft_->spectrum() + size / 2 + 1);
      input.taps = {};
      input.block.assign(kBlock, 0.0);
    }
    spectrum_.assign(size / 2 + 1, 0.0);
  }

  void ProcessBlock() {
    const std::size_t size = history_.size();
    std::copy(history_.begin(), history_.end(), fft_->time());
    fft_->Forward();
    const bool both = inputs_[0].filtered && inputs_[1].filtered;
    if (both) std::copy_n(fft_->spectrum(), spectrum_.size(), spectrum_.begin());
    for (int i = 0; i < 2; ++i) {
      Input& input = inputs_[i];
      if (!input.filtered) continue;
      if (both && i == 1) std::copy(spectrum_.begin(), spectrum_.end(), fft_->spectrum());
      for (std::size_t k = 0; k < input.response.size(); ++k) {
        fft_->spectrum()[k] *= input.response[k];
      }
      fft_->Inverse();
      for (std::size_t j = 0; j < kBlock; ++j) {
        input.block[j] = fft_->time()[size - kBlock + j] / static_cast<double>(size);
      }
    }
    if (!primed_ && real_time_) {  // playback (re)starts: keep a margin against the clocks' jitter
      output_.insert(output_.end(), kCushion, StereoFrame{0, 0});
    }
    primed_ = true;
    for (std::size_t j = 0; j < kBlock; ++j) {
      const double played = history_[size - kBlock + j - kDelay];
      const double left = Hears(inputs_[0], j, played);
      const double right = Hears(inputs_[1], j, played);
      const double hum = Hum();
      ++heard_;
      const std::int16_t heard_left = ToSample(left + hum_[0] * hum + Noise());
      const std::int16_t heard_right = ToSample(right + hum_[1] * hum + Noise());
      output_.push_back(swap_ ? StereoFrame{heard_right, heard_left}
                              : StereoFrame{heard_left, heard_right});
    }
    std::copy(history_.begin() + kBlock, history_.end(), history_.begin());
    filled_ = 0;
    if (real_time_ && output_.size() > 4 * kBlock + kCushion) {  // nobody records: keep the latest
      output_.erase(output_.begin(), output_.end() - static_cast<std::ptrdiff_t>(2 * kBlock));
    }
  }

  // What the input hears at frame j of the block, `played` being the sample played kDelay
  // frames before.
  static double Hears(Input& input, std::size_t j, double played) {
    if (!input.filtered) return played;
    double value = input.block[j];
    for (Recursion& r : input.recursions) {
      r.state = r.z * r.state + r.c * played;
      value += r.pair ? 2 * r.state.real() : r.state.real();
    }
    return value;
  }

  double Noise() { return noise_ > 0 ? gauss_(random_) * noise_ : 0; }

  // The mains pickup at the frame the inputs record now, per unit of its fundamental's peak:
  // its phase from the whole frame count, exact however long the jig runs.
  double Hum() const {
    if (hum_[0] == 0 && hum_[1] == 0) return 0;
    const double cycles = std::fmod(static_cast<double>(heard_) * hum_frequency_, rate_) / rate_;
    double sum = 0;
    for (int k = 0; k < 4; ++k) {
      if (hum_harmonics_[k] != 0) {
        sum += hum_harmonics_[k] * std::sin(2 * kPi * std::fmod((2 * k + 1) * cycles, 1.0));
      }
    }
    return sum;
  }

  // A volt at an input is 32768 counts: the program shows a full-scale sample as 1000 mV.
  static constexpr double kCountsPerVolt = 32768;

  const JigCircuit circuit_;
  const double noise_;
  const double hum_[2];  // the pickup's fundamental at each input, peak counts
  const double hum_frequency_;
  const double hum_harmonics_[4];  // the 1st, 3rd, 5th and 7th, relative to the fundamental
  std::uint64_t heard_ = 0;        // frames the inputs have recorded
  const bool swap_;                // the inputs crossed
  const bool real_time_;
  std::mutex mutex_;
  std::int32_t rate_ = 0;
  std::unique_ptr<RealFft> fft_;
  Input inputs_[2];
  std::vector<std::complex<double>> spectrum_;  // of the played frames, when both inputs filter
  std::vector<double> history_;
  std::size_t filled_ = 0;
  std::deque<StereoFrame> output_;
  bool primed_ = false;
  std::mt19937 random_;
  std::normal_distribution<double> gauss_{0, 1};
};

namespace {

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

// The card's clock runs fast by `ppm` (plus `drift` ppm per minute), so frame n is recorded
// at the true time t(n) = n / (rate (1 + ppm 1e-6)) - k (n / rate)^2 / 2, k the drift per
// second; a tone of f Hz is at f t(n) cycles then. The whole cycles are dropped before any
// rounding, so the phase keeps double precision however long the run.
SimSignal::SimSignal(const std::string& keys) {
  const SimSettings s = ParseSettings(keys);
  tones_ = {{{s.Get("f1", 1000), s.Get("a1", 10000)},
             {s.Get("f2", 440), s.Get("a2", 10000), s.Get("ph2", 0) / 360}}};
  noise_ = s.Get("noise", 0);
  ppm_ = s.Get("ppm", 0);
  drift_ = s.Get("drift", 0) * 1e-6 / 60;
  h2_ = s.Get("h2", 0);
  h3_ = s.Get("h3", 0);
  h5_ = s.Get("h5", 0);
  duty_ = s.Get("duty", 0.1);
  wave_ = s.wave == "square"     ? Shape::kSquare
          : s.wave == "triangle" ? Shape::kTriangle
          : s.wave == "pulse"    ? Shape::kPulse
                                 : Shape::kSine;
}

void SimSignal::Start(std::int32_t rate, std::uint64_t first_frame) {
  rate_ = rate;
  frame_ = first_frame;
}

void SimSignal::Fill(StereoFrame* out, std::size_t frames) {
  std::array<double, 2> start{};
  std::array<double, 2> step{};
  const auto n = static_cast<double>(frame_);  // exact below 2^53 frames
  for (std::size_t c = 0; c < 2; ++c) {
    step[c] = tones_[c].frequency / (rate_ * (1 + ppm_ * 1e-6));  // cycles per frame
    const double whole = n * step[c];
    start[c] = (whole - std::floor(whole)) + std::fma(n, step[c], -whole) + tones_[c].phase;
  }
  for (std::size_t i = 0; i < frames; ++i, ++frame_) {
    const double t = static_cast<double>(frame_) / rate_;
    std::array<double, 2> value{};
    for (std::size_t c = 0; c < 2; ++c) {
      double cycles = start[c] + static_cast<double>(i) * step[c];
      if (drift_ != 0) cycles -= tones_[c].frequency * drift_ * t * t / 2;
      value[c] = Wave(cycles - std::floor(cycles)) * tones_[c].amplitude + Noise();
    }
    out[i] = {ToSample(value[0]), ToSample(value[1])};
  }
}

double SimSignal::Wave(double c) const {
  double v = 0;
  switch (wave_) {
    case Shape::kSine:
      v = std::sin(2 * kPi * c);
      break;
    case Shape::kSquare:
      v = c < 0.5 ? 1 : -1;
      break;
    case Shape::kTriangle:
      v = c < 0.25 ? 4 * c : c < 0.75 ? 2 - 4 * c : 4 * c - 4;
      break;
    case Shape::kPulse:
      v = c < duty_ ? 1 : -1;
      break;
  }
  if (h2_ != 0) v += h2_ * std::sin(4 * kPi * c);
  if (h3_ != 0) v += h3_ * std::sin(6 * kPi * c);
  if (h5_ != 0) v += h5_ * std::sin(10 * kPi * c);
  return v;
}

double SimSignal::Noise() {
  return noise_ > 0 ? gauss_(random_) * noise_ : 0;
}

std::map<std::string, double> ParseSimSettings(const std::string& keys) {
  return ParseSettings(keys).numbers;
}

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

namespace {

// The KEY=VALUE items of a "sim:" name, in their order, empty ones left out.
std::vector<std::string> SimItems(const std::string& device_name) {
  std::vector<std::string> items;
  std::size_t pos = 4;
  while (pos <= device_name.size()) {
    std::size_t end = device_name.find(',', pos);
    if (end == std::string::npos) end = device_name.size();
    if (end > pos) items.push_back(device_name.substr(pos, end - pos));
    pos = end + 1;
  }
  return items;
}

std::string ItemKey(const std::string& item) {
  return item.substr(0, item.find('='));
}

template <std::size_t N>
bool OneOf(const std::string& key, const char* const (&keys)[N]) {
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// What is in the jig's clamps.
constexpr const char* kComponentKeys[] = {"r", "c", "l", "rl", "net"};

}  // namespace

std::string CardIdentity(const std::string& device_name) {
  if (device_name.rfind("sim:", 0) != 0) return device_name;
  static const char* const kClamps[] = {"r",    "c",    "l",    "rl",   "net",  "ref",  "noise",
                                        "seed", "hum1", "hum2", "humf", "hum3", "hum5", "hum7"};
  std::string identity = "sim:";
  for (const std::string& item : SimItems(device_name)) {
    if (OneOf(ItemKey(item), kClamps)) continue;
    if (identity.size() > 4) identity += ',';
    identity += item;
  }
  return identity;
}

bool IsSimJig(const std::string& device_name) {
  if (device_name.rfind("sim:", 0) != 0) return false;
  for (const std::string& item : SimItems(device_name)) {
    const std::string key = ItemKey(item);
    if (key == "wave" || OneOf(key, kSignalKeys)) return false;
  }
  return true;
}

std::string JigHolding(const std::string& device_name, JigStandard standard, double load_ohms) {
  if (!IsSimJig(device_name)) {
    throw AppError::WithWindowText(
        "'" + device_name + "' is not the simulated jig, whose clamps the meter can set",
        "«" + device_name + "» — не имитатор: поставить эталон в его зажимы нельзя");
  }
  ParseSettings(device_name.substr(4));  // a malformed name is refused as it would be opened
  std::string held = "r=0";
  if (standard == JigStandard::kOpen) {
    held = "c=1e-18";
  } else if (standard == JigStandard::kLoad) {
    if (!(load_ohms > 0 && load_ohms <= 1e9)) {
      throw AppError::WithWindowText(
          "the jig cannot hold a load of " + std::to_string(load_ohms) + " ohm (above 0 to 1000M)",
          "Имитатор не примет нагрузку " + std::to_string(load_ohms) +
              " Ом: нужно больше 0 и не больше 1000 МОм");
    }
    char digits[48];
    // Its shortest exact form, without an exponent where it fits.
    auto written =
        std::to_chars(digits, digits + sizeof digits, load_ohms, std::chars_format::fixed);
    if (written.ec != std::errc{})
      written = std::to_chars(digits, digits + sizeof digits, load_ohms);
    held = "r=" + std::string(digits, written.ptr);
  }
  std::vector<std::string> items;
  bool placed = false;
  for (std::string& item : SimItems(device_name)) {
    if (!OneOf(ItemKey(item), kComponentKeys)) {
      items.push_back(std::move(item));
    } else if (!placed) {
      items.push_back(held);  // where the component stood
      placed = true;
    }
  }
  if (!placed) items.push_back(held);
  std::string name = "sim:";
  for (const std::string& item : items) {
    if (name.size() > 4) name += ',';
    name += item;
  }
  return name;
}

}  // namespace meters
