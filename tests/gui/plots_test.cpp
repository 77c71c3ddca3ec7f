// The plots as a user reads them, on Qt's offscreen platform: two aligned sweep plots map a
// frequency to one x, the legend neither moves the plot area nor lets its entries overlap, the
// ticks are round values that the data lies between, and a plot without data or without a
// deviation says so instead of showing made-up ticks.
#include "gui/plots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <numbers>
#include <vector>

namespace meters::gui {
namespace {

std::vector<SweepSample> Flat(double value, bool usable = true) {
  std::vector<SweepSample> out;
  for (double f = 20; f <= 20000; f *= 1.5) out.push_back({f, value, usable});
  return out;
}

// The labels of the chart's axis along `orientation` (the first one), the blank one that keeps
// an empty axis's room left out.
QStringList Labels(const QChartView& view, Qt::Orientation orientation) {
  const auto axes = view.chart()->axes(orientation);
  QStringList out;
  if (axes.isEmpty()) return out;
  for (const QString& label : static_cast<QCategoryAxis*>(axes[0])->categoriesLabels()) {
    if (label != QStringLiteral(" ")) out << label;
  }
  return out;
}

// The numbers of labels such as "−600" or "0.25", each apart from the next by one step of 1, 2
// or 5 times a power of ten.
void ExpectRoundSteps(const QStringList& labels) {
  ASSERT_GE(labels.size(), 2) << labels.join(' ').toStdString();
  std::vector<double> values;
  for (QString label : labels) {
    bool number = false;
    values.push_back(label.replace(QChar(0x2212), QLatin1Char('-')).toDouble(&number));
    ASSERT_TRUE(number) << label.toStdString();
  }
  const double step = values[1] - values[0];
  const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-6 || std::fabs(mantissa - 2) < 1e-6 ||
              std::fabs(mantissa - 5) < 1e-6)
      << labels.join(' ').toStdString();
  for (std::size_t i = 1; i < values.size(); ++i) {
    EXPECT_NEAR(values[i] - values[i - 1], step, step * 1e-6) << labels.join(' ').toStdString();
  }
}

class SweepPlotsTest : public ::testing::Test {
 protected:
  SweepPlotsTest() {
    auto* stack = new QVBoxLayout(&window_);
    upper_ = new SweepPlot(LeftChannelColor(), &window_);
    lower_ = new SweepPlot(RightChannelColor(), &window_);
    stack->addWidget(upper_);
    stack->addWidget(lower_);
    upper_->AlignWith(lower_);
    window_.resize(520, 480);
    window_.show();
    QApplication::processEvents();
  }
  void Show(const std::vector<SweepSample>& magnitude, const std::vector<SweepSample>& phase,
            const std::vector<SweepSample>& before = {}) {
    upper_->Show({"|Z|", "Ом", SweepPlot::Scale::kLog, true}, magnitude, before);
    lower_->Show({"фаза", "°", SweepPlot::Scale::kLinear, false}, phase, {});
    QApplication::processEvents();
  }

  QWidget window_;
  SweepPlot* upper_;
  SweepPlot* lower_;
};

TEST_F(SweepPlotsTest, OneFrequencyAxisForBothWhateverTheirLabels) {
  // Narrow labels above ("10 Ом"), wide ones below ("−0.00015").
  std::vector<SweepSample> phase = Flat(0);
  for (std::size_t i = 0; i < phase.size(); ++i) phase[i].value = (i % 3 == 0 ? -1.7e-4 : 1e-4);
  Show(Flat(6.2), phase);
  const QRectF upper = upper_->chart()->plotArea();
  const QRectF lower = lower_->chart()->plotArea();
  EXPECT_EQ(upper.left(), lower.left());
  EXPECT_EQ(upper.right(), lower.right());
  // The |Z| axis reaches to round values below and above the curve at 6.2 ohm.
  const QStringList values = upper_->value_labels();
  EXPECT_TRUE(values.contains(QStringLiteral("5 Ом")) && values.contains(QStringLiteral("10 Ом")))
      << values.join(' ').toStdString();
  ExpectRoundSteps(lower_->value_labels());
  EXPECT_EQ(lower_->value_title(), QStringLiteral("фаза, °"));
  // Each plot's labels stay within it: the top label's half line above the plot area.
  EXPECT_GE(upper.top(), QFontMetricsF(QFont()).height() / 2 - 1);
  EXPECT_LE(upper.right() + 4, upper_->chart()->size().width());
}

TEST_F(SweepPlotsTest, NoLabelIsCutShortOnALowOrNarrowPlot) {
  Show(Flat(6.2), Flat(-2));
  for (const QSize size : {QSize(520, 480), QSize(520, 240), QSize(260, 240)}) {
    window_.resize(size);
    QApplication::processEvents();
    for (const SweepPlot* plot : {upper_, lower_}) {
      for (QAbstractAxis* axis : plot->chart()->axes()) {
        EXPECT_FALSE(axis->labelsTruncated())
            << size.width() << "x" << size.height() << " "
            << static_cast<QCategoryAxis*>(axis)->categoriesLabels().join(' ').toStdString();
      }
      EXPECT_GE(plot->value_labels().size(), 2);
    }
  }
}

TEST_F(SweepPlotsTest, TheLegendNeitherMovesThePlotNorOverlaps) {
  Show(Flat(6.2), Flat(-2));
  EXPECT_TRUE(upper_->legend_names().isEmpty());
  const QRectF alone = upper_->chart()->plotArea();
  std::vector<SweepSample> current = Flat(6.2);
  current[3].usable = false;
  Show(current, Flat(-2), Flat(6.3));
  EXPECT_EQ(upper_->legend_names(),
            (QStringList{QStringLiteral("предыдущая"), QStringLiteral("ненадёжные")}));
  EXPECT_EQ(upper_->chart()->plotArea(), alone);
  // Too narrow for one row: a second one, the entries still apart and above the plot area.
  for (const int width : {520, 150}) {
    window_.resize(width, 480);
    QApplication::processEvents();
    const QList<QRectF> rects = upper_->legend_rects();
    ASSERT_EQ(rects.size(), 2);
    EXPECT_FALSE(rects[0].intersects(rects[1])) << width;
    EXPECT_LE(rects[1].bottom(), upper_->chart()->plotArea().top()) << width;
    EXPECT_LE(rects[1].right(), upper_->chart()->size().width()) << width;
  }
}

TEST_F(SweepPlotsTest, AnEmptyPlotSaysSoWithoutInventedTicks) {
  Show({}, {});
  for (const SweepPlot* plot : {upper_, lower_}) {
    EXPECT_EQ(plot->note(), QStringLiteral("нет точек"));
    EXPECT_TRUE(plot->value_labels().isEmpty()) << plot->value_labels().join(' ').toStdString();
    EXPECT_TRUE(plot->frequency_labels().contains(QStringLiteral("1 кГц")));
  }
  Show(Flat(6.2), Flat(-2));
  EXPECT_EQ(upper_->note(), QString());
}

TEST(ScopePlotTest, TicksOnRoundMillisecondsAndMillivolts) {
  std::vector<StereoFrame> frames(4096);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const double s = std::sin(2 * std::numbers::pi * 200 * static_cast<double>(i) / 48000);
    frames[i] = {static_cast<std::int16_t>(15000 * s), static_cast<std::int16_t>(3000 * s)};
  }
  ScopePlot plot(ScopePlot::Channels::kBoth);
  plot.resize(600, 300);
  plot.show();
  EXPECT_EQ(plot.note(), QStringLiteral("нет данных"));
  EXPECT_TRUE(Labels(plot, Qt::Horizontal).isEmpty());
  plot.SetBlock(frames, 48000, FindScopeView(frames, 48000, {ScopeChannel::kLeft, 0, 6000}));
  plot.Redraw();
  QApplication::processEvents();
  EXPECT_EQ(plot.note(), QString());
  ExpectRoundSteps(Labels(plot, Qt::Horizontal));
  for (QAbstractAxis* axis : plot.chart()->axes(Qt::Vertical)) {
    QStringList labels = static_cast<QCategoryAxis*>(axis)->categoriesLabels();
    ExpectRoundSteps(labels);
    EXPECT_TRUE(labels.contains(QStringLiteral("0")));
  }
}

TEST(TrendPlotTest, ReadingsThatDoNotDifferStillHaveTicksApart) {
  TrendPlot plot({QStringLiteral("Левый"), QStringLiteral("Правый")},
                 {LeftChannelColor(), RightChannelColor()});
  plot.resize(400, 200);
  plot.show();
  Trend left, right;
  plot.ShowPpm({&left, &right}, 0, 60);
  EXPECT_EQ(plot.note(), QStringLiteral("нет данных"));
  EXPECT_TRUE(Labels(plot, Qt::Vertical).isEmpty());
  // The time axis is the span's, data or not, its newest tick inside the plot.
  ExpectRoundSteps(Labels(plot, Qt::Horizontal));
  for (int i = 0; i < 20; ++i) {
    left.Add(i, 1500);
    right.Add(i, 440);
  }
  plot.ShowPpm({&left, &right}, 0, 60);
  EXPECT_EQ(plot.note(), QString());
  ExpectRoundSteps(Labels(plot, Qt::Vertical));
  EXPECT_EQ(plot.legend_names(), (QStringList{QStringLiteral("Левый"), QStringLiteral("Правый")}));
}

TEST(AllanPlotTest, SaysWhyItIsEmpty) {
  AllanPlot plot({QStringLiteral("Левый"), QStringLiteral("Правый")},
                 {LeftChannelColor(), RightChannelColor()});
  plot.resize(300, 200);
  plot.show();
  plot.Show({{}, {}}, 2, QStringLiteral("новый прогон"));
  EXPECT_EQ(plot.note(), QStringLiteral("нужно ещё 2 показания"));
  EXPECT_EQ(plot.why(), QStringLiteral("новый прогон"));
  // Readings that never differ: a deviation of 0 (or of the doubles' last bits) at every tau.
  plot.Show({{{0.1, 0}, {0.2, 0}}, {{0.1, 1e-9}, {0.2, 0}}});
  EXPECT_EQ(plot.note(), QStringLiteral("отклонение ниже разрешения"));
  EXPECT_TRUE(Labels(plot, Qt::Vertical).isEmpty());
  plot.Show({{{0.1, 0.03}, {0.2, 0.02}, {0.4, 0.012}}, {}});
  EXPECT_EQ(plot.note(), QString());
  const QStringList deviations = Labels(plot, Qt::Vertical);
  EXPECT_TRUE(deviations.contains(QStringLiteral("0.01"))) << deviations.join(' ').toStdString();
}

}  // namespace
}  // namespace meters::gui
