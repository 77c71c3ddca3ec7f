// Redrawing the details windows' plots after a block, on Qt's offscreen platform: handing the
// data to the chart and painting the whole plot. Each block leaves about 85 ms (the R,C,L
// meter's 4096 frames at 48 kHz); a redraw should take under 2 ms so the window never lags.
//   Scope: 4096 frames of both channels, a few of them clipped, the oscilloscope view found
//   for each block (five periods of 200 Hz) and drawn against time.
//   XY: the same view drawn as the right channel against the left.
//   Trend: the R,C,L meter's hour of readings, one a block (about 42000), shown over 60 min.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "gui/plots.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "plots_bench";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Never destroyed: Qt's own globals may go first at exit.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

std::vector<meters::StereoFrame> Block(int phase) {
  std::vector<meters::StereoFrame> frames(4096);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const double t = (static_cast<double>(i) + phase) / 48000;
    const double left = 36000 * std::sin(2 * std::numbers::pi * 200 * t);  // clips at the peaks
    frames[i] = {static_cast<std::int16_t>(std::clamp(left, -32768.0, 32767.0)),
                 static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 200 * t + 1))};
  }
  return frames;
}

// The view is found for every block, as the window does.
void ScopeRedraw(benchmark::State& state, bool xy) {
  App();
  meters::gui::ScopePlot plot(meters::gui::ScopePlot::Channels::kBoth);
  plot.resize(800, 300);
  plot.SetXY(xy);
  plot.show();
  QApplication::processEvents();
  const std::vector<meters::StereoFrame> blocks[2] = {Block(0), Block(100)};
  const meters::ScopeSettings settings{meters::ScopeChannel::kLeft, 0, 6000};
  QPixmap canvas(plot.size());
  int n = 0;
  for (auto _ : state) {
    const std::vector<meters::StereoFrame>& block = blocks[n++ % 2];
    plot.SetBlock(block, 48000, meters::FindScopeView(block, 48000, settings));
    plot.Redraw();
    static_cast<QWidget&>(plot).render(&canvas);  // the widget, as the screen shows it
  }
}

void BM_ScopeRedraw(benchmark::State& state) {
  ScopeRedraw(state, false);
}
BENCHMARK(BM_ScopeRedraw)->Unit(benchmark::kMicrosecond);

void BM_XYRedraw(benchmark::State& state) {
  ScopeRedraw(state, true);
}
BENCHMARK(BM_XYRedraw)->Unit(benchmark::kMicrosecond);

void BM_TrendRedraw(benchmark::State& state) {
  App();
  meters::gui::TrendPlot plot({QStringLiteral("Значение")}, {meters::gui::LeftChannelColor()});
  plot.resize(800, 250);
  plot.show();
  QApplication::processEvents();
  meters::Trend trend;
  const double block = 4096.0 / 48000;
  double now = 0;
  for (int i = 0; i < 42000; ++i, now += block) trend.Add(now, 4700 + std::sin(i * 0.001));
  QPixmap canvas(plot.size());
  for (auto _ : state) {
    now += block;
    trend.Add(now, 4700 + std::sin(now));
    plot.Show({&trend}, QStringLiteral("Ом"), now - 3600, now);
    static_cast<QWidget&>(plot).render(&canvas);  // the widget, as the screen shows it
  }
}
BENCHMARK(BM_TrendRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
