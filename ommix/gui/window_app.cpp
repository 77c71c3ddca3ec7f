#include "ommix/gui/window_app.h"

#include "gui/window_setup.h"
#include "gui/window_start.h"
#include "ommix/gui/main_window.h"

namespace ommix::gui {

int RunWindows(int& argc, char** argv, meters::AudioDevices devices, bool device_given,
               std::optional<bool> precise) {
  return meters::gui::RunMeterWindows<TForm1, TForm3>({"ommix", true, true}, &TForm1::ShowCentred,
                                                      argc, argv, std::move(devices), device_given,
                                                      precise);
}

void ShowStartError(int& argc, char** argv, const meters::AppError& error,
                    const meters::gui::Boxes& boxes) {
  meters::gui::ShowStartError(argc, argv, QStringLiteral("OMMIX"), error, boxes);
}

}  // namespace ommix::gui
