// Axis ticks over a table of ranges: round steps in the unit shown, a range widened to ticks
// about the data, logarithmic axes at the powers of ten and 2 and 5 times them as room allows,
// and ranges that are tiny, huge, negative, without width or no number.
#include "common/axis_ticks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace meters {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string Labels(const AxisLayout& axis) {
  std::string out;
  for (const AxisTick& tick : axis.ticks) out += (out.empty() ? "" : " | ") + tick.label;
  return out;
}

// Every tick a whole multiple of one step of 1, 2 or 5 times a power of ten, inside the range,
// and every label apart from its neighbours.
void ExpectRound(const AxisLayout& axis) {
  ASSERT_GE(axis.ticks.size(), 2U) << Labels(axis);
  const double step = (axis.ticks.back().value - axis.ticks.front().value) /
                      static_cast<double>(axis.ticks.size() - 1);
  const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-6));
  EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-5 || std::fabs(mantissa - 2) < 1e-5 ||
              std::fabs(mantissa - 5) < 1e-5)
      << step;
  for (std::size_t i = 0; i < axis.ticks.size(); ++i) {
    const double v = axis.ticks[i].value;
    EXPECT_NEAR(v / step, std::round(v / step), std::max(1e-6, std::fabs(v / step) * 1e-9))
        << Labels(axis);
    EXPECT_GE(v, axis.low - step * 1e-6);
    EXPECT_LE(v, axis.high + step * 1e-6);
    if (i > 0) {
      EXPECT_NE(axis.ticks[i].label, axis.ticks[i - 1].label) << Labels(axis);
    }
  }
}

TEST(LinearAxisTest, StepsOfOneTwoOrFiveInTheUnitShown) {
  struct Case {
    double low, high;
    LinearAxisOptions options;
    std::string labels;
    std::string prefix;
  };
  const Case cases[] = {
      // The scope's time and full scale, kept as they are: round ticks inside.
      {0, 25e-3, {.most_ticks = 6, .widen = false}, "0 | 5 | 10 | 15 | 20 | 25", "м"},
      {-0.610, 0.610, {.most_ticks = 5, .widen = false}, "−500 | 0 | 500", "м"},
      {-0.610,
       0.610,
       {.most_ticks = 7, .widen = false},
       "−600 | −400 | −200 | 0 | 200 | 400 | 600",
       "м"},
      // A phase from -80 to -2 degrees, widened to the step about it; no prefix for degrees.
      {-80, -2, {.most_ticks = 5, .prefix = false}, "−100 | −50 | 0", ""},
      // Kilohms.
      {4690, 4720, {.most_ticks = 5}, "4.68 | 4.70 | 4.72 | 4.74", "к"},
      // A value without width: a thousandth of it about it; 0: one unit about it.
      {4700, 4700, {.most_ticks = 5}, "4.695 | 4.700 | 4.705", "к"},
      {0, 0, {.most_ticks = 3}, "−2 | 0 | 2", ""},
      {0, 0, {.most_ticks = 3, .prefix = false, .least_span = 0.01}, "−0.01 | 0.00 | 0.01", ""},
      // Tiny and huge: the prefix takes them to 1..1000, held at п and Г.
      {1e-15, 3e-15, {.most_ticks = 5}, "0.000 | 0.001 | 0.002 | 0.003 | 0.004", "п"},
      {1e12, 3e12, {.most_ticks = 3}, "0 | 2000 | 4000", "Г"},
      // Either order.
      {2, -2, {.most_ticks = 5, .widen = false}, "−2 | −1 | 0 | 1 | 2", ""},
  };
  for (const Case& c : cases) {
    const AxisLayout axis = LinearAxis(c.low, c.high, c.options);
    SCOPED_TRACE(std::to_string(c.low) + " to " + std::to_string(c.high));
    EXPECT_EQ(Labels(axis), c.labels);
    EXPECT_EQ(axis.prefix, c.prefix);
    ExpectRound(axis);
    EXPECT_LE(axis.ticks.size(), static_cast<std::size_t>(std::max(c.options.most_ticks, 2)) + 2);
    if (c.options.widen) {
      EXPECT_LE(axis.low, std::min(c.low, c.high));
      EXPECT_GE(axis.high, std::max(c.low, c.high));
    }
  }
}

TEST(LinearAxisTest, NeverMoreTicksThanRoomAcrossManyRanges) {
  for (const double low : {-1e6, -3.3, 0.0, 1e-9, 7.0}) {
    for (const double span : {1e-9, 0.01, 1.0, 37.0, 1e5}) {
      for (const int most : {2, 3, 5, 9}) {
        for (const bool widen : {true, false}) {
          const AxisLayout axis = LinearAxis(low, low + span, {.most_ticks = most, .widen = widen});
          SCOPED_TRACE(std::to_string(low) + " +" + std::to_string(span));
          EXPECT_LE(static_cast<int>(axis.ticks.size()), std::max(most, 3));
          if (widen) ExpectRound(axis);
        }
      }
    }
  }
}

TEST(LinearAxisTest, NoDataNoTicks) {
  for (const auto& [low, high] :
       {std::pair{kNan, 1.0}, std::pair{0.0, kNan}, std::pair{kInf, -kInf}, std::pair{-kInf, kInf},
        std::pair{-1e308, 1e308}}) {
    const AxisLayout axis = LinearAxis(low, high, {});
    EXPECT_TRUE(axis.empty()) << Labels(axis);
  }
}

TEST(LogAxisTest, DecadesAndTwoAndFiveAsRoomAllows) {
  struct Case {
    double low, high;
    LogAxisOptions options;
    std::string labels;
  };
  const Case cases[] = {
      // A resistor of 6.2 ohm: at least a decade about it, out to the ticks below and above.
      {6.2,
       6.2,
       {.length = 200, .label_room = 24, .unit = "Ом"},
       "1 Ом | 2 Ом | 5 Ом | 10 Ом | 20 Ом"},
      {4700,
       4700,
       {.length = 200, .label_room = 24, .unit = "Ом"},
       "1 кОм | 2 кОм | 5 кОм | 10 кОм | 20 кОм"},
      // A loudspeaker from 6 to 40 ohm on a short axis: the decades alone.
      {6, 40, {.length = 60, .label_room = 24, .unit = "Ом"}, "1 Ом | 10 Ом | 100 Ом"},
      // The frequency axis keeps the sweep's span.
      {20,
       20000,
       {.length = 600, .label_room = 48, .unit = "Гц", .widen = false},
       "20 Гц | 50 Гц | 100 Гц | 200 Гц | 500 Гц | 1 кГц | 2 кГц | 5 кГц | 10 кГц | 20 кГц"},
      {20,
       20000,
       {.length = 200, .label_room = 48, .unit = "Гц", .widen = false},
       "100 Гц | 1 кГц | 10 кГц"},
      {20,
       20000,
       {.length = 80, .label_room = 48, .unit = "Гц", .widen = false},
       "100 Гц | 10 кГц"},
      // A span holding fewer than two of them: every digit.
      {300,
       900,
       {.length = 300, .label_room = 40, .unit = "Гц", .widen = false},
       "300 Гц | 400 Гц | 500 Гц | 600 Гц | 700 Гц | 800 Гц | 900 Гц"},
      // Bare numbers, for an axis whose title holds the unit (the Allan plot's).
      {0.03,
       40,
       {.length = 300, .label_room = 40, .unit = "", .prefix = false},
       "0.01 | 0.1 | 1 | 10 | 100"},
      // Tiny capacitances, the prefix held at п.
      {2e-14,
       3e-13,
       {.length = 300, .label_room = 24, .unit = "Ф"},
       "0.02 пФ | 0.05 пФ | 0.1 пФ | 0.2 пФ | 0.5 пФ"},
  };
  for (const Case& c : cases) {
    const AxisLayout axis = LogAxis(c.low, c.high, c.options);
    SCOPED_TRACE(std::to_string(c.low) + " to " + std::to_string(c.high));
    EXPECT_EQ(Labels(axis), c.labels);
    if (c.options.widen) {
      EXPECT_DOUBLE_EQ(axis.low, axis.ticks.front().value);
      EXPECT_DOUBLE_EQ(axis.high, axis.ticks.back().value);
      EXPECT_LE(axis.low, c.low);
      EXPECT_GE(axis.high, c.high);
    } else {
      EXPECT_EQ(axis.low, c.low);
      EXPECT_EQ(axis.high, c.high);
    }
  }
}

TEST(LogAxisTest, NoDataNoTicks) {
  for (const auto& [low, high] : {std::pair{kNan, 1.0}, std::pair{0.0, 1.0}, std::pair{-1.0, 1.0},
                                  std::pair{1.0, kInf}, std::pair{1e-320, 1e308}}) {
    EXPECT_TRUE(LogAxis(low, high, {}).empty()) << low << " " << high;
  }
}

}  // namespace
}  // namespace meters
