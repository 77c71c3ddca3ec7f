// Program entry of the R,C,L meter: the windows, or a command-line mode.
#include "common/program_entry.h"
#include "ommix/app/command_line.h"
#include "ommix/gui/window_app.h"

int main(int argc, char** argv) {
  return meters::ProgramMain("ommix", argc, argv, ommix::RunOmmix, ommix::gui::RunWindows,
                             [](int& count, char** values, const meters::AppError& error) {
                               ommix::gui::ShowStartError(count, values, error);
                             });
}
