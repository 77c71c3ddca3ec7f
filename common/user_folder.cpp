/*
 * Finds a program's per-user folder, fills it and makes it the current directory. EnterUserFolder
 * drives the rest: it resolves the folder from the environment, looks for shipped files near the
 * executable, copies the missing ones, then changes directory. Filling comes first because it also
 * creates the folder to be entered.
 */
#include "common/user_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "common/error.h"

namespace meters {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const fs::path& path, const std::error_code& error) {
  throw AppError(IoErrorText(IoErrorCodeFromErrno(error.value())), path.string());
}

}  // namespace

fs::path UserDataFolder(const std::string& program) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // An unset, empty or relative value falls through to HOME.
  if (data_home != nullptr && fs::path(data_home).is_absolute()) {
    return fs::path(data_home) / program;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || !fs::path(home).is_absolute()) {
    throw AppError::WithWindowText("no home folder (HOME is not set)",
                                   "Нет домашней папки (переменная HOME не задана)");
  }
  return fs::path(home) / ".local" / "share" / program;
}

fs::path ShippedDataFolder(const std::string& program) {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  // An executable at /usr/bin/prog gives /usr, then /usr/share/prog.
  const fs::path shipped = exe.parent_path().parent_path() / "share" / program;
  return fs::is_directory(shipped, error) ? shipped : fs::path();
}

void FillUserFolder(const fs::path& shipped, const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) Fail(folder, error);
  if (shipped.empty()) return;
  // A failed step of the walk sets error and ends the loop; the check after it then reports the
  // shipped folder.
  for (auto it = fs::recursive_directory_iterator(shipped, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path target = folder / fs::relative(it->path(), shipped);
    if (it->is_directory()) {
      fs::create_directories(target, error);
      if (error) Fail(target, error);
    } else if (it->is_regular_file() && !fs::exists(fs::symlink_status(target))) {
      // symlink_status does not follow links, so a link at the target counts as present even when
      // it dangles.
      fs::copy_file(it->path(), target, fs::copy_options::skip_existing, error);
      if (error) Fail(target, error);
      // The copies are the user's own files, writable whatever the shipped ones are.
      fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                      error);
      // A failed permission change is tolerated; left set, the error would end the loop and be
      // thrown below.
      error.clear();
    }
  }
  if (error) Fail(shipped, error);
}

void EnterUserFolder(const std::string& program) {
  const fs::path folder = UserDataFolder(program);
  FillUserFolder(ShippedDataFolder(program), folder);
  std::error_code error;
  fs::current_path(folder, error);
  if (error) Fail(folder, error);
}

}  // namespace meters
