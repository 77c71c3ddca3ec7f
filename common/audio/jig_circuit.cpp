#include "common/audio/jig_circuit.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace meters {
namespace {

constexpr double kPi = std::numbers::pi;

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

}  // namespace

JigCircuit::JigCircuit(const SimSettings& s)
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

std::complex<double> JigCircuit::PlainDivider(double f) const {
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

std::complex<double> JigCircuit::HeardAt(int input, std::complex<double> s) const {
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

void JigCircuit::Network(std::complex<double> s, std::complex<double>& u1,
                         std::complex<double>& u2) const {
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

void JigCircuit::Build() {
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

}  // namespace meters
