// Program entry of the frequency meter: the windows, or a command-line mode.
#include "common/program_entry.h"
#include "hertzo/app/command_line.h"
#include "hertzo/gui/window_app.h"

int main(int argc, char** argv) {
  return meters::ProgramMain("hertzo", argc, argv, hertzo::RunHertzo, hertzo::gui::RunWindows,
                             [](int& count, char** values, const meters::AppError& error) {
                               hertzo::gui::ShowStartError(count, values, error);
                             });
}
