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

// Where the shipped files of `program` belong: <prefix>/share/<program> beside the running
// executable's <prefix>/bin (a build tree stages them the same way beside its own binaries).
fs::path ShippedPlace(const std::string& program) {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return exe.parent_path().parent_path() / "share" / program;
}

fs::path ShippedDataFolder(const std::string& program) {
  const fs::path shipped = ShippedPlace(program);
  std::error_code error;
  return !shipped.empty() && fs::is_directory(shipped, error) ? shipped : fs::path();
}

void FillUserFolder(const fs::path& shipped, const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) Fail(folder, error);
  if (shipped.empty()) return;
  for (auto it = fs::recursive_directory_iterator(shipped, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Lexically: a shipped file may be a link (a build tree links its files to the sources).
    const fs::path target = folder / it->path().lexically_relative(shipped);
    if (it->is_directory()) {
      fs::create_directories(target, error);
      if (error) Fail(target, error);
    } else if (it->is_regular_file() && !fs::exists(fs::symlink_status(target))) {
      fs::copy_file(it->path(), target, fs::copy_options::skip_existing, error);
      if (error) Fail(target, error);
      // The copies are the user's own files, writable whatever the shipped ones are.
      fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                      error);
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

bool InUserFolder(const std::string& program) {
  std::error_code error;
  const fs::path here = fs::current_path(error);
  if (error) return false;
  try {
    return fs::equivalent(here, UserDataFolder(program), error);
  } catch (const AppError&) {
    return false;  // no home folder: there is no per-user folder to be in
  }
}

std::string CommandFromHere(const std::string& program, const std::string& options) {
  return program + (InUserFolder(program) ? " --desktop" : "") +
         (options.empty() ? "" : " " + options);
}

std::vector<std::string> MissingFiles(const std::vector<std::string>& files) {
  std::vector<std::string> missing;
  for (const std::string& file : files) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file, error))) missing.push_back(file);
  }
  return missing;
}

AppError MissingSettingsError(const std::string& program, const std::vector<std::string>& missing) {
  std::string names;
  for (const std::string& file : missing) names += (names.empty() ? "" : ", ") + file;
  std::error_code error;
  const std::string here = fs::current_path(error).string();
  const bool several = missing.size() > 1;
  const std::string english = std::string(several ? "the settings files " : "the settings file ") +
                              names + (several ? " are" : " is") + " not in " + here;
  const std::string russian = "В папке «" + here + "» нет " +
                              (several ? "файлов настроек " : "файла настроек ") + names +
                              ": без " + (several ? "них" : "него") + " программа не запускается.";
  if (InUserFolder(program)) {
    // The per-user folder is filled from the shipped files: those are missing too.
    const std::string shipped = ShippedPlace(program).string();
    return AppError::WithWindowText(
        english + ", the per-user folder, and not in the shipped folder " + shipped +
            " either; reinstall " + program + ", or start " + program +
            " in a folder that holds them",
        russian + "\n\nИх нет и среди файлов, поставляемых с программой (" + shipped +
            "). Переустановите программу или запустите её из папки, где лежат эти файлы.");
  }
  return AppError::WithWindowText(
      english + "; start " + program + " --desktop (as the desktop menu does, in its per-user " +
          "folder), or start " + program + " in the folder that holds them",
      russian + "\n\nЗапустите «" + program +
          " --desktop» (так программа запускается из меню, в своей папке пользователя) или " +
          "запустите её из папки, где лежат эти файлы.");
}

}  // namespace meters
