#include "hertzo/core/precise_estimator.h"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hertzo/core/estimator_kernels.h"

namespace hertzo {
namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// Samples per chunk of the noise estimate and of the sine fit's sums.
constexpr int kChunk = 64;
// Half a block's swing, in rms of its noise, that stands clear of noise alone; below it a
// period needs kCrossingsInNoise crossings.
constexpr double kClearSwing = 6;
constexpr int kCrossingsInNoise = 12;

using namespace estimator_kernels;

// The channel's noise, rms, from some thirty chunks spread over the block, as the smaller of two
// estimates that each see through one kind of signal. In a chunk of 64 samples the
// three-term recurrence y[n-1] + y[n+1] = 2c y[n] is fitted, which a sine of any frequency
// obeys exactly, so that what is left is noise (of variance (2 + 4c^2) times the noise's); in
// each eighth of a chunk the second differences, which vanish on flat and straight stretches,
// leave six times the noise's variance. The quietest quarter of either speaks for the channel,
// so that edges and corners do not count.
double NoiseOf(const std::vector<double>& y, double mean, std::vector<double>& recurrence,
               std::vector<double>& differences) {
  const int n = static_cast<int>(y.size());
  recurrence.clear();
  const int length = std::min(kChunk, n - 2);
  if (length < 8) return 0;
  const int chunks = (n - 2) / length;
  const int stride = std::max(1, chunks / 32);
  const int eighths = length / 8;
  differences.resize(static_cast<std::size_t>((chunks + stride - 1) / stride * eighths));
  double* eighth = differences.data();
  for (int chunk = 0; chunk < chunks; chunk += stride) {
    const double* x = y.data() + 1 + static_cast<std::ptrdiff_t>(chunk) * length;
    double xx = 0, xz = 0, zz = 0;
    for (int i = 0; i < length; ++i) {  // about the block's mean, as a sine is
      const double z = x[i - 1] + x[i + 1] - 2 * mean;
      const double v = x[i] - mean;
      xx += v * v;
      xz += v * z;
      zz += z * z;
    }
    for (int e = 0; e < eighths; ++e, ++eighth) {
      double dd = 0;
      for (int i = 8 * e; i < 8 * e + 8; ++i) {
        const double d = x[i - 1] + x[i + 1] - 2 * x[i];
        dd += d * d;
      }
      *eighth = dd / (6 * 8);
    }
    const double c = xx > 0 ? xz / (2 * xx) : 0;
    const double rss = xx > 0 ? std::max(0.0, zz - xz * xz / xx) : zz;
    recurrence.push_back(rss / ((length - 1) * (2 + 4 * c * c)));
  }
  // The quarter point lies below the mean variance by a factor that depends on how many
  // terms a value sums: about 0.88 for the chunks, 0.55 for the eighths.
  const auto quarter = [](std::vector<double>& v, double factor) {
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 4);
    std::nth_element(v.begin(), at, v.end());
    return *at / factor;
  };
  return std::sqrt(std::min(quarter(recurrence, 0.88), quarter(differences, 0.55)));
}

// One channel of a block as doubles, with the extremes and the sums that the estimates need,
// in one pass; SSE2 takes four frames at a time. Sums of whole numbers below 2^53 are exact.
struct ChannelStats {
  int low = 32767;
  int high = -32768;
  double sum = 0;
  double sum_squares = 0;
};

ChannelStats Prepare(const meters::StereoFrame* frames, int n, Channel channel,
                     std::vector<double>& y) {
  ChannelStats stats;
  y.resize(static_cast<std::size_t>(n));
  const bool left = channel == Channel::Left;  // the left sample is the low half of a frame
  std::int64_t total = 0;
  Pair squares = {0, 0};
  int i = 0;
#if defined(__SSE2__)
  __m128i low = _mm_set1_epi16(32767), high = _mm_set1_epi16(-32768);
  while (i + 4 <= n) {
    __m128i sum = _mm_setzero_si128();  // of at most 8192 frames: 32 bits hold it
    for (const int end = std::min(n - 3, i + 8192); i < end; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + i));
      low = _mm_min_epi16(low, v);
      high = _mm_max_epi16(high, v);
      // The channel's four samples as 32-bit lanes, then as doubles.
      const __m128i x = _mm_srai_epi32(left ? _mm_slli_epi32(v, 16) : v, 16);
      sum = _mm_add_epi32(sum, x);
      const __m128d a = _mm_cvtepi32_pd(x);
      const __m128d b = _mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0x0E));
      _mm_storeu_pd(y.data() + i, a);
      _mm_storeu_pd(y.data() + i + 2, b);
      squares += Pair(_mm_add_pd(_mm_mul_pd(a, a), _mm_mul_pd(b, b)));
    }
    alignas(16) std::int32_t parts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(parts), sum);
    total += std::int64_t{parts[0]} + parts[1] + parts[2] + parts[3];
  }
  alignas(16) std::int16_t lows[8], highs[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
  _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
  for (int k = left ? 0 : 1; k < 8; k += 2) {
    stats.low = std::min<int>(stats.low, lows[k]);
    stats.high = std::max<int>(stats.high, highs[k]);
  }
#endif
  double sum_squares = squares[0] + squares[1];
  for (; i < n; ++i) {
    const int x = left ? frames[i].left : frames[i].right;
    stats.low = std::min(stats.low, x);
    stats.high = std::max(stats.high, x);
    total += x;
    y[static_cast<std::size_t>(i)] = x;
    sum_squares += static_cast<double>(x) * x;
  }
  stats.sum = static_cast<double>(total);
  stats.sum_squares = sum_squares;
  return stats;
}

// The time at which the edge through samples a..b crosses `level`: a least-squares line
// through them, which for two samples is the interpolation between them.
struct Edge {
  double time;
  double slope;
};
Edge EdgeCrossing(const double* y, int a, int b, double level) {
  if (b == a + 1) return {a + (level - y[a]) / (y[b] - y[a]), y[b] - y[a]};
  const int w = b - a + 1;
  const double centre = (a + b) / 2.0;
  double mean = 0;
  for (int j = a; j <= b; ++j) mean += y[j];
  mean /= w;
  double sxy = 0;
  for (int j = a; j <= b; ++j) sxy += (j - centre) * (y[j] - mean);
  const double sxx = w * (static_cast<double>(w) * w - 1) / 12;
  const double slope = sxy / sxx;
  if (slope > 0) {
    return {
        std::clamp(centre + (level - mean) / slope, static_cast<double>(a), static_cast<double>(b)),
        slope};
  }
  // Noise has tilted a long edge's line: the straight line from its first to its last sample.
  const double rise = (y[b] - y[a]) / (b - a);
  return {a + (level - y[a]) / rise, rise};
}

// The least-squares line through crossing times against their count: its slope (the period),
// the times' mean, the counts' mean and spread, and how far the times stray from it.
struct CrossingLine {
  double period = 0;
  double t_mean = 0;
  double k_mean = 0;
  double skk = 0;
  double rss = 0;
  double worst = 0;
  // The times line up: none strays by three tenths of a period, as one would where a crossing
  // was missed or one too many was counted.
  bool LinesUp() const { return period > 0 && worst < 0.3 * period; }
};

template <typename Crossings>
CrossingLine LineThrough(const Crossings& crossings, std::size_t count) {
  CrossingLine line;
  const double n = static_cast<double>(count);
  line.k_mean = (n - 1) / 2;
  line.skk = n * (n * n - 1) / 12;  // the sum of (k - k_mean)^2
  double sum = 0, stk = 0;
  for (std::size_t k = 0; k < count; ++k) {
    sum += crossings[k].time;
    stk += (static_cast<double>(k) - line.k_mean) * crossings[k].time;
  }
  line.t_mean = sum / n;
  line.period = stk / line.skk;
  for (std::size_t k = 0; k < count; ++k) {
    const double r =
        crossings[k].time - line.t_mean - line.period * (static_cast<double>(k) - line.k_mean);
    line.rss += r * r;
    line.worst = std::max(line.worst, std::abs(r));
  }
  return line;
}

// The smallest and the largest of y[0..n), four at a time in two independent pairs.
std::pair<double, double> ExtremesOf(const double* y, int n) {
  Pair low0 = {HUGE_VAL, HUGE_VAL}, high0 = -low0, low1 = low0, high1 = high0;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const Pair a = LoadPair(y + i);
    const Pair b = LoadPair(y + i + 2);
    low0 = a < low0 ? a : low0;
    high0 = a > high0 ? a : high0;
    low1 = b < low1 ? b : low1;
    high1 = b > high1 ? b : high1;
  }
  double smallest = std::min({low0[0], low0[1], low1[0], low1[1]});
  double largest = std::max({high0[0], high0[1], high1[0], high1[1]});
  for (; i < n; ++i) {
    smallest = std::min(smallest, y[i]);
    largest = std::max(largest, y[i]);
  }
  return {smallest, largest};
}

// The level halfway between a block's extremes and its standard uncertainty, sample units.
// Noise moves the extremes, and with them the level, alike for every crossing of the block: it
// shifts them all together, which their scatter about their line cannot show. The extremes of
// stretches of at least two periods each are about as uncertain as those of the whole block, so
// where the block holds four such stretches or more their halfway levels are averaged, and
// their scatter tells the mean's uncertainty; otherwise the whole block's level stands, within
// the bound that the extremes of noise of rms `noise` set on it.
struct MidLevel {
  double level;
  double sd;
};
MidLevel MidLevelOf(const std::vector<double>& y, double period, double whole, double noise) {
  constexpr int kMostStretches = 16;
  const auto n = static_cast<double>(y.size());
  const int stretches = static_cast<int>(std::min<double>(kMostStretches, n / (2 * period)));
  if (stretches < 4) return {whole, std::sqrt(std::max(noise * noise, 1 / 12.0) / 2)};
  std::array<double, kMostStretches> mids{};
  const std::size_t length = y.size() / static_cast<std::size_t>(stretches);
  double mean = 0;
  for (int s = 0; s < stretches; ++s) {
    const double* from = y.data() + static_cast<std::size_t>(s) * length;
    const auto [low, high] = ExtremesOf(from, static_cast<int>(length));
    mids[static_cast<std::size_t>(s)] = (low + high) / 2;
    mean += mids[static_cast<std::size_t>(s)] / stretches;
  }
  double square = 0;
  for (int s = 0; s < stretches; ++s) {
    const double d = mids[static_cast<std::size_t>(s)] - mean;
    square += d * d;
  }
  // Never below what rounding to whole samples leaves of the mean of the halfway levels.
  const double variance = std::max(square / (stretches - 1), 1 / 24.0) / stretches;
  return {mean, std::sqrt(variance)};
}

// A fit's fundamental y = a cos(w t) + b sin(w t), t from the block's `centre`, as the
// estimate's period, epoch and amplitude: w and its standard uncertainty, the fit's residual
// variance and the unscaled covariance of a and b (aa, ab, bb). False for no sine or an
// uncertainty that is no number.
bool FromFundamental(double omega, double omega_sd, double a, double b, double variance,
                     std::array<double, 3> covariance, double centre, BlockEstimate& estimate) {
  if (!(omega > 0 && omega < kPi)) return false;
  const double amplitude2 = a * a + b * b;
  if (!(amplitude2 > 0)) return false;
  // y = A cos(w t + phi) with phi = atan2(-b, a); it rises through its mean where
  // w t + phi = -pi/2, the time taken nearest the block's middle.
  const double phi = std::atan2(-b, a);
  const double phi_variance =
      variance * (b * b * covariance[0] - 2 * a * b * covariance[1] + a * a * covariance[2]) /
      (amplitude2 * amplitude2);
  const double period = 2 * kPi / omega;
  double rise = (-kPi / 2 - phi) / omega;
  rise -= period * std::round(rise / period);
  estimate.period = period;
  estimate.period_sd = period * omega_sd / omega;
  estimate.epoch = centre + rise;
  estimate.epoch_sd = std::sqrt(phi_variance + rise * rise * omega_sd * omega_sd) / omega;
  estimate.amplitude = std::sqrt(amplitude2);
  estimate.noise = std::sqrt(variance);
  return std::isfinite(estimate.period_sd) && std::isfinite(estimate.epoch_sd);
}

}  // namespace

// Schmitt trigger: armed below level - hysteresis, a crossing once armed at or above level +
// hysteresis; the edge runs from the last armed sample to that one.
bool ChannelEstimator::FindCrossings(double level, double hysteresis) {
  crossings_.clear();
  const double low = level - hysteresis;
  const double high = level + hysteresis;
  const double* y = samples_.data();
  const int n = static_cast<int>(samples_.size());
  for (int i = 0;;) {
    const int armed = FirstIndex<true>(y, i, n, low);
    if (armed >= n) break;
    const int end = FirstIndex<false>(y, armed + 1, n, high);
    if (end >= n) break;
    int start = end - 1;
    while (start > armed && !(y[start] < low)) --start;
    const Edge edge = EdgeCrossing(y, start, end, level);
    crossings_.push_back({edge.time, edge.slope, end - start + 1});
    // Noise, or a hysteresis that misses crossings, shows in the first few: no need to go on.
    if (crossings_.size() == 32 && !LineThrough(crossings_, 32).LinesUp()) return false;
    i = end + 1;
  }
  return crossings_.size() >= 2;
}

// A four-parameter sine fit y = a cos(w t) + b sin(w t) + C, t counted from the block's
// middle, refined by Gauss-Newton steps in w from `omega`. The sums over the samples are taken
// chunk by chunk against one table of e^{i w k}; the frequency column uses each chunk's middle
// time, which costs nothing measurable in precision (the chunks are short against the block)
// and halves the work. On success the estimate holds the sine's period, epoch and amplitude,
// and `noise` the fit's residual rms.
bool ChannelEstimator::FitSine(double omega, double sum_y, double sum_yy,
                               BlockEstimate& estimate) const {
  const int n = static_cast<int>(samples_.size());
  const double* y = samples_.data();
  const double centre = (n - 1) / 2.0;
  const double scale = n / 2.0;  // time unit of the frequency column
  const int chunks = (n + kChunk - 1) / kChunk;
  const int tail = n - (chunks - 1) * kChunk;

  std::array<double, kChunk> cosines{};
  std::array<double, kChunk> sines{};
  double a = 0, b = 0;
  bool have_ab = false;
  std::array<std::array<double, 4>, 4> gram{};
  std::array<double, 4> solution{};
  std::array<double, 4> rhs{};
  std::array<std::array<double, 4>, 4> inverse{};
  double rss = 0, variance = 0;
  const double start_omega = omega;
  for (int iteration = 0;; ++iteration) {
    if (!(omega > 0 && omega < kPi) || std::abs(omega - start_omega) > 0.2 * start_omega) {
      return false;
    }
    // e^{i w k} over one chunk, and its sums over a full and over the last chunk, at w and 2w.
    const Complex step = std::polar(1.0, omega);
    Complex e = 1;
    Complex d_full = 0, d2_full = 0, d_tail = 0, d2_tail = 0;
    for (int k = 0; k < kChunk; ++k) {
      cosines[static_cast<std::size_t>(k)] = e.real();
      sines[static_cast<std::size_t>(k)] = e.imag();
      if (k == tail) d_tail = d_full, d2_tail = d2_full;
      d_full += e;
      d2_full += e * e;
      e *= step;
    }
    if (tail == kChunk) d_tail = d_full, d2_tail = d2_full;

    // Chunk by chunk: the data's sums S, the phasor sums G (at w) and H (at 2w), plain and
    // weighted by the chunk's middle time u (H also by u^2), and the sums of u and u^2.
    Complex s0 = 0, s1 = 0, g0 = 0, g1 = 0, h0 = 0, h1 = 0, h2 = 0;
    double t1 = 0, t2 = 0;
    const Complex advance = std::polar(1.0, omega * kChunk);
    Complex phasor;
    for (int m = 0; m < chunks; ++m) {
      // The phasor e^{i w t} of the chunk's first sample, taken afresh now and then.
      if (m % 32 == 0) phasor = std::polar(1.0, omega * (m * kChunk - centre));
      const int length = m == chunks - 1 ? tail : kChunk;
      const double u = (m * kChunk + (length - 1) / 2.0 - centre) / scale;
      const Complex z = Mul(phasor, ChunkSum(y + m * kChunk, cosines.data(), sines.data(), length));
      s0 += z;
      s1 += u * z;
      const Complex g = Mul(phasor, length == kChunk ? d_full : d_tail);
      const Complex h = Mul(Mul(phasor, phasor), length == kChunk ? d2_full : d2_tail);
      g0 += g;
      g1 += u * g;
      h0 += h;
      h1 += u * h;
      h2 += u * u * h;
      t1 += u * length;
      t2 += u * u * length;
      phasor = Mul(phasor, advance);
    }
    const double cc = (n + h0.real()) / 2, ss = (n - h0.real()) / 2, cs = h0.imag() / 2;
    if (!have_ab) {
      // The three-parameter fit at the starting frequency gives the first a and b.
      std::array<double, 3> abc{};
      if (!Solve<3>({{{cc, cs, g0.real()}, {cs, ss, g0.imag()}, {g0.real(), g0.imag(), 1.0 * n}}},
                    {s0.real(), s0.imag(), sum_y}, abc)) {
        return false;
      }
      a = abc[0];
      b = abc[1];
      have_ab = true;
    }
    // The frequency column d = u (-a sin + b cos), by its sums against the others.
    const double ucc = (t1 + h1.real()) / 2, uss = (t1 - h1.real()) / 2, ucs = h1.imag() / 2;
    const double uucc = (t2 + h2.real()) / 2, uuss = (t2 - h2.real()) / 2, uucs = h2.imag() / 2;
    const double cd = -a * ucs + b * ucc;
    const double sd = -a * uss + b * ucs;
    const double d1 = -a * g1.imag() + b * g1.real();
    const double dd = a * a * uuss - 2 * a * b * uucs + b * b * uucc;
    gram = {{{cc, cs, g0.real(), cd},
             {cs, ss, g0.imag(), sd},
             {g0.real(), g0.imag(), 1.0 * n, d1},
             {cd, sd, d1, dd}}};
    rhs = {s0.real(), s0.imag(), sum_y, -a * s1.imag() + b * s1.real()};
    if (!Solve<4>(gram, rhs, solution) || !Invert<4>(gram, inverse)) return false;
    a = solution[0];
    b = solution[1];
    omega += solution[3] / scale;
    rss = std::max(0.0, sum_yy - (solution[0] * rhs[0] + solution[1] * rhs[1] +
                                  solution[2] * rhs[2] + solution[3] * rhs[3]));
    variance = rss / std::max(1, n - 4);
    // The step is the phase it moves the block's ends by; what is left after it is of the
    // order of a tenth of its square, so one pass suffices once that is well below the
    // uncertainty.
    const double moved = std::abs(solution[3]);
    if (moved * moved < 0.1 * std::sqrt(variance * inverse[3][3]) || moved < 1e-9 ||
        iteration == 7) {
      break;
    }
  }
  if (!(omega > 0 && omega < kPi)) return false;
  return FromFundamental(omega, std::sqrt(variance * inverse[3][3]) / scale, a, b, variance,
                         {inverse[0][0], inverse[0][1], inverse[1][1]}, centre, estimate);
}

// A fit of the fundamental and its harmonics, y = C + sum over k = 1..K of a_k cos(k w t) +
// b_k sin(k w t), t counted from the block's middle, refined by Gauss-Newton steps in the one
// frequency w from `omega` with the amplitudes solved at each step. A Hann-windowed look at
// the harmonics below 0.49 of the rate (at most kMostHarmonics) first sets K, the last that
// stands clear of the noise of rms `noise`, and turns away at once a wave that they leave far
// more of than the noise (a square's, a pulse's). The covariance, scaled by the residual,
// gives the uncertainties; the epoch and the amplitude are the fundamental's. The sums over the
// samples are taken chunk by chunk, each exactly from its first sample's phasor and tables of
// one chunk; the sums of the columns' products follow from those of e^{i m w t}, t e^{i m w t}
// and t^2 e^{i m w t} for m up to 2K, so that a step costs the data's 2K sums and no more.
bool ChannelEstimator::FitHarmonics(double omega, double noise, BlockEstimate& estimate) const {
  constexpr int kMostHarmonics = 10;
  const int n = static_cast<int>(samples_.size());
  const int most = std::min(kMostHarmonics, static_cast<int>(0.98 * kPi / omega));
  if (most < 2 || n < 8 * most) return false;
  const double centre = (n - 1) / 2.0;
  int harmonics = most;
  if (omega * n > 2 * kPi * 8) {  // eight periods or more: the window keeps harmonics apart
    std::array<Complex, kMostHarmonics + 1> sums{};
    double weights = 0, power = 0, mean = 0;
    for (int i = 0; i < n; ++i) mean += samples_[static_cast<std::size_t>(i)];
    mean /= n;
    const Complex window_step = std::polar(1.0, 2 * kPi / n);
    Complex window;
    std::vector<double> windowed(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      if (i % 256 == 0) window = std::polar(1.0, 2 * kPi * (i + 0.5) / n);  // afresh now and then
      const double w = 0.5 - 0.5 * window.real();
      window = Mul(window, window_step);
      const double v = w * (samples_[static_cast<std::size_t>(i)] - mean);
      windowed[static_cast<std::size_t>(i)] = v;
      weights += w;
      power += v * (samples_[static_cast<std::size_t>(i)] - mean);
    }
    // Chunk by chunk against one table of e^{i k w j} per harmonic, from each chunk's phasor.
    std::vector<double> cosines(static_cast<std::size_t>(most * kChunk));
    std::vector<double> sines(cosines.size());
    for (int k = 1; k <= most; ++k) {
      const Complex step = std::polar(1.0, k * omega);
      Complex e = 1;
      for (int j = 0; j < kChunk; ++j, e = Mul(e, step)) {
        cosines[static_cast<std::size_t>((k - 1) * kChunk + j)] = e.real();
        sines[static_cast<std::size_t>((k - 1) * kChunk + j)] = e.imag();
      }
    }
    const Complex advance = std::polar(1.0, omega * kChunk);
    Complex phasor;
    for (int c = 0, from = 0; from < n; ++c, from += kChunk) {
      if (c % 32 == 0) phasor = std::polar(1.0, omega * (from - centre));
      const int length = std::min(kChunk, n - from);
      Complex power_k = phasor;
      for (int k = 1; k <= most; ++k) {
        const auto at = static_cast<std::size_t>((k - 1) * kChunk);
        sums[static_cast<std::size_t>(k)] +=
            Mul(power_k, ChunkSum(windowed.data() + from, &cosines[at], &sines[at], length));
        power_k = Mul(power_k, phasor);
      }
      phasor = Mul(phasor, advance);
    }
    power /= weights;
    // A harmonic's amplitude, 2 |sum| / weights, stands clear of the noise at five times what
    // the noise alone gives it (its rms over the window, about sqrt(6 / n) times the noise's).
    const double floor2 = std::max(noise * noise, 1 / 12.0);
    const double clear = 5 * std::sqrt(6 * floor2 / n);
    double explained = 0;
    harmonics = 2;
    for (int k = 1; k <= most; ++k) {
      const double amplitude = 2 * std::abs(sums[static_cast<std::size_t>(k)]) / weights;
      explained += amplitude * amplitude / 2;
      if (amplitude > clear) harmonics = std::max(harmonics, k);
    }
    if (power - explained > 4 * floor2 + 1e-3 * power) return false;
  }
  const int p = 2 * harmonics + 2;  // the offset, a and b of each harmonic, the frequency
  const double scale = n / 2.0;     // time unit of the frequency column
  const double* y = samples_.data();
  double sum_y = 0, sum_yy = 0;
  for (int i = 0; i < n; ++i) sum_y += y[i], sum_yy += y[i] * y[i];
  const int chunks = (n + kChunk - 1) / kChunk;
  const int tail = n - (chunks - 1) * kChunk;
  const int orders = 2 * harmonics + 1;  // e^{i m w t} for m = 0..2K
  // Per chunk of kChunk samples from j = 0: the tables of e^{i k w j} and j e^{i k w j} for the
  // data's sums, and the sums of e^{i m w j}, j e^{i m w j} and j^2 e^{i m w j} over a full and
  // over the last chunk; each chunk's sums follow from them and its first sample's phasor.
  std::vector<double> cosines(static_cast<std::size_t>(harmonics * kChunk));
  std::vector<double> sines(cosines.size()), j_cosines(cosines.size()), j_sines(cosines.size());
  std::vector<std::array<Complex, 3>> full(static_cast<std::size_t>(orders));
  std::vector<std::array<Complex, 3>> last(full.size());
  std::vector<Complex> e_sums(full.size()), t_sums(full.size()), tt_sums(full.size());
  std::vector<Complex> y_sums(static_cast<std::size_t>(harmonics + 1));
  std::vector<Complex> ty_sums(y_sums.size());
  Eigen::MatrixXd gram(p, p);
  Eigen::VectorXd rhs(p);
  Eigen::VectorXd solution = Eigen::VectorXd::Zero(p);
  Eigen::MatrixXd inverse;
  double variance = 0;
  const double start_omega = omega;
  for (int iteration = 0;; ++iteration) {
    if (!(omega > 0 && omega * harmonics < kPi) ||
        std::abs(omega - start_omega) > 0.2 * start_omega) {
      return false;
    }
    for (int m = 0; m < orders; ++m) {
      const Complex step = std::polar(1.0, m * omega);
      Complex e = 1;
      std::array<Complex, 3> sums{};
      for (int j = 0; j < kChunk; ++j) {
        if (j == tail) last[static_cast<std::size_t>(m)] = sums;
        if (m >= 1 && m <= harmonics) {
          const auto at = static_cast<std::size_t>((m - 1) * kChunk + j);
          cosines[at] = e.real();
          sines[at] = e.imag();
          j_cosines[at] = j * e.real();
          j_sines[at] = j * e.imag();
        }
        sums[0] += e;
        sums[1] += static_cast<double>(j) * e;
        sums[2] += static_cast<double>(j) * j * e;
        e = Mul(e, step);
      }
      full[static_cast<std::size_t>(m)] = sums;
      if (tail == kChunk) last[static_cast<std::size_t>(m)] = sums;
    }
    std::fill(e_sums.begin(), e_sums.end(), Complex{});
    std::fill(t_sums.begin(), t_sums.end(), Complex{});
    std::fill(tt_sums.begin(), tt_sums.end(), Complex{});
    std::fill(y_sums.begin(), y_sums.end(), Complex{});
    std::fill(ty_sums.begin(), ty_sums.end(), Complex{});
    const Complex advance = std::polar(1.0, omega * kChunk);
    Complex phasor;
    for (int c = 0; c < chunks; ++c) {
      const double t0 = c * kChunk - centre;
      if (c % 32 == 0) phasor = std::polar(1.0, omega * t0);  // taken afresh now and then
      const int length = c == chunks - 1 ? tail : kChunk;
      const auto& d = length == kChunk ? full : last;
      Complex power = 1;
      for (int m = 0; m < orders; ++m) {
        const auto& dm = d[static_cast<std::size_t>(m)];
        const auto mm = static_cast<std::size_t>(m);
        e_sums[mm] += Mul(power, dm[0]);
        t_sums[mm] += Mul(power, t0 * dm[0] + dm[1]);
        tt_sums[mm] += Mul(power, t0 * t0 * dm[0] + 2 * t0 * dm[1] + dm[2]);
        if (m >= 1 && m <= harmonics) {
          const auto at = static_cast<std::size_t>((m - 1) * kChunk);
          const double* from = y + static_cast<std::ptrdiff_t>(c) * kChunk;
          const Complex plain = ChunkSum(from, &cosines[at], &sines[at], length);
          const Complex weighted = ChunkSum(from, &j_cosines[at], &j_sines[at], length);
          y_sums[mm] += Mul(power, plain);
          ty_sums[mm] += Mul(power, t0 * plain + weighted);
        }
        power = Mul(power, phasor);
      }
      phasor = Mul(phasor, advance);
    }
    // The sums of products of the columns, from those of e^{i m w t} (m < 0: the conjugate).
    const auto at = [](const std::vector<Complex>& sums, int m) {
      return m >= 0 ? sums[static_cast<std::size_t>(m)]
                    : std::conj(sums[static_cast<std::size_t>(-m)]);
    };
    const auto cc = [&](const std::vector<Complex>& s, int k, int l) {
      return (at(s, k - l) + at(s, k + l)).real() / 2;
    };
    const auto ss = [&](const std::vector<Complex>& s, int k, int l) {
      return (at(s, k - l) - at(s, k + l)).real() / 2;
    };
    const auto cs = [&](const std::vector<Complex>& s, int k, int l) {  // cos k, sin l
      return (at(s, k + l) - at(s, k - l)).imag() / 2;
    };
    gram(0, 0) = n;
    rhs[0] = sum_y;
    for (int k = 1; k <= harmonics; ++k) {
      const int ck = 2 * k - 1, sk = 2 * k;
      gram(0, ck) = gram(ck, 0) = e_sums[static_cast<std::size_t>(k)].real();
      gram(0, sk) = gram(sk, 0) = e_sums[static_cast<std::size_t>(k)].imag();
      rhs[ck] = y_sums[static_cast<std::size_t>(k)].real();
      rhs[sk] = y_sums[static_cast<std::size_t>(k)].imag();
      for (int l = 1; l <= harmonics; ++l) {
        gram(ck, 2 * l - 1) = cc(e_sums, k, l);
        gram(sk, 2 * l) = ss(e_sums, k, l);
        gram(ck, 2 * l) = gram(2 * l, ck) = cs(e_sums, k, l);
      }
    }
    // The frequency column d = sum over k of k (t / scale) (-a_k sin k w t + b_k cos k w t).
    double d0 = 0, dd = 0, dy = 0;
    for (int k = 1; k <= harmonics; ++k) {
      const double ak = solution[2 * k - 1] * k / scale, bk = solution[2 * k] * k / scale;
      const Complex f = t_sums[static_cast<std::size_t>(k)];
      const Complex ty = ty_sums[static_cast<std::size_t>(k)];
      d0 += -ak * f.imag() + bk * f.real();
      dy += -ak * ty.imag() + bk * ty.real();
      double dc = 0, ds = 0;  // d against cos k and against sin k
      for (int l = 1; l <= harmonics; ++l) {
        const double al = solution[2 * l - 1] * l / scale, bl = solution[2 * l] * l / scale;
        dd += ak * al * ss(tt_sums, k, l) - ak * bl * cs(tt_sums, l, k) -
              bk * al * cs(tt_sums, k, l) + bk * bl * cc(tt_sums, k, l);
        const double lc = -al * cs(t_sums, k, l) + bl * cc(t_sums, l, k);  // d's term l, cos k
        const double ls = -al * ss(t_sums, l, k) + bl * cs(t_sums, l, k);  // d's term l, sin k
        dc += lc;
        ds += ls;
      }
      gram(2 * k - 1, p - 1) = gram(p - 1, 2 * k - 1) = dc;
      gram(2 * k, p - 1) = gram(p - 1, 2 * k) = ds;
    }
    gram(0, p - 1) = gram(p - 1, 0) = d0;
    gram(p - 1, p - 1) = dd;
    rhs[p - 1] = dy;
    // The first pass fits the amplitudes alone, at the starting frequency.
    const int columns = iteration == 0 ? p - 1 : p;
    const Eigen::LDLT<Eigen::MatrixXd> ldlt(gram.topLeftCorner(columns, columns));
    if (ldlt.info() != Eigen::Success) return false;
    const Eigen::VectorXd next = ldlt.solve(rhs.head(columns));
    if (!next.allFinite()) return false;
    if (iteration == 0) {
      solution.head(p - 1) = next;
      continue;
    }
    solution = next;
    inverse = ldlt.solve(Eigen::MatrixXd::Identity(p, p));
    variance = std::max(0.0, sum_yy - solution.dot(rhs)) / std::max(1, n - p);
    omega += solution[p - 1] / scale;
    const double moved = std::abs(solution[p - 1]);
    if (moved * moved < 0.1 * std::sqrt(variance * inverse(p - 1, p - 1)) || moved < 1e-9 ||
        iteration == 8) {
      break;
    }
  }
  return FromFundamental(omega, std::sqrt(variance * inverse(p - 1, p - 1)) / scale, solution[1],
                         solution[2], variance, {inverse(1, 1), inverse(1, 2), inverse(2, 2)},
                         centre, estimate);
}

BlockEstimate ChannelEstimator::Estimate(meters::SampleBlock block, int frames, Channel channel) {
  BlockEstimate estimate;
  const int n =
      std::clamp(frames, 0, static_cast<int>(std::min<std::size_t>(block.size(), 1 << 24)));
  if (n == 0) return estimate;
  const ChannelStats stats = Prepare(block.data(), n, channel, samples_);
  const int low = stats.low, high = stats.high;
  estimate.peak_to_peak = high - low;
  const double noise = NoiseOf(samples_, stats.sum / n, scratch_, scratch2_);
  estimate.noise = noise;
  const double half = (high - low) / 2.0;
  if (half < 1) return estimate;

  // Crossings halfway between the extremes, with the hysteresis four times the noise: noise
  // near the level cannot re-arm the trigger. Should the crossing times not line up (a
  // hysteresis too wide for a tone near half the rate, or too narrow for bursts of noise),
  // a wider and then a narrower one are tried.
  const double level = (high + low) / 2.0;
  const double hysteresis = std::min(std::max(4 * noise, 1.0), 0.45 * half);
  const double tries[] = {hysteresis, std::min(3 * hysteresis, 0.45 * half),
                          std::max(hysteresis / 4, 0.5)};
  CrossingLine line;
  bool lined_up = false;
  for (double h : tries) {
    if (!FindCrossings(level, h)) continue;
    line = LineThrough(crossings_, crossings_.size());
    if (line.LinesUp()) {
      lined_up = true;
      break;
    }
  }
  const int k_count = static_cast<int>(crossings_.size());
  // Noise alone swings about 4 times its rms either way over a block, a little more where the
  // end of the scale clips one side of it, and the few crossings of its largest peaks can
  // happen to line up: 6 at random times do so once in 50 blocks, 12 less than once in
  // 100000. Where the swing does not stand clear of the noise, a period needs that many. A
  // sine 10 dB above the noise swings 7.5 times it; a fast square wave, whose edges the noise
  // estimate partly takes for noise, has crossings by the hundred.
  if (half < kClearSwing * noise && k_count < kCrossingsInNoise) lined_up = false;
  const double period = line.period, t_mean = line.t_mean, k_mean = line.k_mean;
  const double skk = line.skk, rss = line.rss;
  estimate.crossings = lined_up ? k_count : 0;
  if (!lined_up) return estimate;

  // A crossing's time is known to the noise over the edge's slope, and no better than the
  // sample grid where an edge spans much of the swing in one step: `grid` samples, the edge's
  // step over the swing. The grid's errors are alike from crossing to crossing, so they are
  // taken as up to half a grid at either end of the span rather than as independent; the
  // scatter of the times about their line says how well when there are enough of them.
  double slope = 0, points = 0;
  estimate.crossing_times.resize(crossings_.size());
  for (std::size_t k = 0; k < crossings_.size(); ++k) {
    slope += crossings_[k].slope;
    points += crossings_[k].points;
    estimate.crossing_times[k] = crossings_[k].time;
  }
  slope /= k_count;
  points /= k_count;
  const double grid = std::min(1.0, slope / std::max(1, estimate.peak_to_peak));
  const double jitter = std::max(noise, std::sqrt(1 / 12.0)) / slope / std::sqrt(points);
  double timing2 = std::max(grid * grid / 12, jitter * jitter);
  if (k_count > 2) timing2 = std::max(timing2, rss / (k_count - 2));
  const double timing = std::sqrt(timing2);
  const double k_mid = std::round(k_mean);
  estimate.method = PreciseMethod::kCrossings;
  estimate.period = period;
  estimate.period_sd = std::max(timing / std::sqrt(skk), grid / std::sqrt(6.0) / (k_count - 1));
  estimate.epoch = t_mean + period * (k_mid - k_mean);
  estimate.epoch_sd =
      std::max(timing * std::sqrt(1.0 / k_count + (k_mid - k_mean) * (k_mid - k_mean) / skk),
               grid / std::sqrt(12.0));
  estimate.grid = grid;
  estimate.timing = timing;
  estimate.amplitude = half;

  // A sine is refined by the fit: one whose fit finds the crossings' period and leaves no more
  // than the noise (quantization included), and at most a twentieth of the amplitude, which
  // a square (a third), a triangle (a tenth) or a pulse never come near. Anything else keeps
  // the crossings.
  // A wave with harmonics is fitted with them on the same terms.
  const auto explains = [&](const BlockEstimate& fitted) {
    return std::abs(fitted.period - period) <= 6 * estimate.period_sd &&
           fitted.noise * fitted.noise <= 2 * std::max(noise * noise, 1 / 12.0) &&
           fitted.noise <= 0.05 * fitted.amplitude;
  };
  BlockEstimate fitted = estimate;
  if (n >= 1.5 * period &&
      ((FitSine(2 * kPi / period, stats.sum, stats.sum_squares, fitted) && explains(fitted)) ||
       (FitHarmonics(2 * kPi / period, noise, fitted = estimate) && explains(fitted)))) {
    fitted.method = PreciseMethod::kSineFit;
    fitted.grid = 0;  // the fit does not place edges on the sample grid
    fitted.timing = 0;
    fitted.crossing_times.clear();
    return fitted;
  }

  // The crossings stand: their times at the averaged level, each edge's line taken there, and
  // what the level's uncertainty moves them by together.
  const MidLevel mid = MidLevelOf(samples_, period, level, noise);
  double shift = 0, response = 0;
  for (std::size_t k = 0; k < crossings_.size(); ++k) {
    const double per_level = 1 / crossings_[k].slope;
    estimate.crossing_times[k] += (mid.level - level) * per_level;
    shift += (mid.level - level) * per_level / k_count;
    response += per_level / k_count;
  }
  estimate.level_timing = mid.sd * response;
  estimate.epoch += shift;
  estimate.epoch_sd = std::hypot(estimate.epoch_sd, estimate.level_timing);
  return estimate;
}

}  // namespace hertzo
