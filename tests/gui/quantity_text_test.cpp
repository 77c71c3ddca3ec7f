// The windows' number styles against the toolkit's texts they replace, over the values the
// windows show: fixed decimals with the true minus (phase, ppm, dBFS), the toolkit's %g form
// with its plain minus (a load, a tolerance, a frequency), the short power of D and Q, and the
// consoles' printf form; exact halves, zero, negative zero and the edges of the power form.
#include "gui/quantity_text.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace meters::gui {
namespace {

QString TrueMinus(QString text) {
  return text.replace(QLatin1Char('-'), QChar(0x2212));
}

// Values the windows show, with the halves and edges where the forms part.
std::vector<double> Values() {
  std::vector<double> values = {
      0,        -0.0,    0.5,    1.5,       2.5,    -2.5,    0.125,           0.0625, 0.03125,
      0.015625, 1234.5,  12345,  99995,     9.9995, 0.0001,  0.00012345,      1e-5,   1.007e-5,
      9926,     99265,   1e4,    123456,    1e15,   1e21,    6.103515625e-05, 0.1,    998.7,
      1000,     4700.25, 47.125, -179.9995, 180,    -0.0004, 1e-300,          -1e300, 192000,
      96000,    48000,   44100,  10,        20000,  0.9995};
  // A sweep of every magnitude the windows meet, both signs.
  for (double v = 1e-7; v < 1e7; v *= 1.37) {
    values.push_back(v);
    values.push_back(-v);
  }
  // Many exact halves at a few places.
  for (int k = -400; k <= 400; ++k) values.push_back(k / 16.0);
  return values;
}

TEST(WindowStyles, WriteWhatTheToolkitWrote) {
  for (const double v : Values()) {
    for (int decimals : {1, 2, 3, 4, 5}) {
      EXPECT_EQ(Format(v, "°", FixedStyle(decimals, "")),
                TrueMinus(QString::number(v, 'f', decimals)) + QStringLiteral("°"))
          << v << " " << decimals;
      EXPECT_EQ(Format(v, "ppm", FixedStyle(decimals)),
                TrueMinus(QString::number(v, 'f', decimals)) + QStringLiteral(" ppm"))
          << v;
      EXPECT_EQ(Format(v, "", PlainFixedStyle(decimals)), QString::number(v, 'f', decimals)) << v;
    }
    for (int digits : {3, 4, 10}) {
      EXPECT_EQ(Format(v, "", PlainDigitsStyle(digits)), QString::number(v, 'g', digits))
          << v << " " << digits;
    }
    static const QRegularExpression exponent(QStringLiteral("e\\+?(-?)0*(\\d)"));
    EXPECT_EQ(Format(v, "", kShortPowerStyle),
              TrueMinus(QString::number(v, 'g', 4).replace(exponent, QStringLiteral("e\\1\\2"))))
        << v;
  }
}

TEST(WindowStyles, Examples) {
  struct Case {
    QString text;
    const char* expected;
  };
  const Case cases[] = {
      {Format(-12.5, "°", FixedStyle(3, "")), "−12.500°"},
      {Format(0.03125, "°", FixedStyle(2, "")), "0.03°"},
      {Format(0.125, "°", FixedStyle(2, "")), "0.13°"},  // the half away from zero
      {Format(-6.05, "dBFS", FixedStyle(1)), "−6.0 dBFS"},
      {Format(-0.0004, "ppm", FixedStyle(3)), "−0.000 ppm"},
      {Format(1000, "", PlainDigitsStyle(10)), "1000"},
      {Format(12345, "", PlainDigitsStyle(4)), "1.235e+04"},
      {Format(-0.0, "", PlainDigitsStyle(4)), "0"},
      {Format(-1.5e-6, "", PlainFixedStyle(3)), "-0.000"},
      {Format(1.007e-5, "", kShortPowerStyle), "1.007e−5"},
      {Format(99265, "", kShortPowerStyle), "9.927e4"},
      {Format(-0.5, "", kShortPowerStyle), "−0.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, QString::fromUtf8(c.expected));
}

// The consoles' %g: printf's digits, halves to the even neighbour, and "-0".
TEST(ConsoleStyle, WritesWhatPrintfWrote) {
  for (const double v : Values()) {
    for (int digits : {2, 3, 6}) {
      char text[64];
      std::snprintf(text, sizeof text, "%.*g", digits, v);
      EXPECT_EQ(FormatQuantity({v, 0, {}}, {.prefix = false, .general = digits, .no_number = "-"}),
                text)
          << v << " " << digits;
    }
  }
  EXPECT_EQ(FormatQuantity({NAN, 0, {}}, {.prefix = false, .general = 6, .no_number = "-"}), "-");
}

}  // namespace
}  // namespace meters::gui
