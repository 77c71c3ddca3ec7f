// The per-user folder of a program started from the desktop menu. The settings files are kept
// in the start-up directory; a program started from the menu has no directory of the user's
// choosing, so it starts in $XDG_DATA_HOME/<program> (by default ~/.local/share/<program>),
// which it creates and fills from the files shipped with it on first start. A file that is
// there already is never replaced: it holds the user's settings and calibration.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"

namespace meters {

// $XDG_DATA_HOME/<program>, or $HOME/.local/share/<program>; throws AppError when neither
// variable names an absolute folder.
std::filesystem::path UserDataFolder(const std::string& program);

// The shipped files of an installed program: <prefix>/share/<program> beside the folder of
// the running executable's <prefix>/bin; empty when there is none.
std::filesystem::path ShippedDataFolder(const std::string& program);

// Creates `folder` and copies every file below `shipped` that `folder` lacks, keeping the
// sub-folders. Throws AppError naming the file that cannot be made.
void FillUserFolder(const std::filesystem::path& shipped, const std::filesystem::path& folder);

// Makes the per-user folder of `program` the current directory, filled first from the shipped
// files. Throws AppError when it cannot be made or entered.
void EnterUserFolder(const std::string& program);

// Whether the current directory is the per-user folder of `program` (it runs with --desktop).
bool InUserFolder(const std::string& program);

// The command line that starts `program` with `options` from here, to suggest to the operator:
// "--desktop" goes first where the files are the per-user folder's, since the plain command
// would look for them in the folder it is typed in.
std::string CommandFromHere(const std::string& program, const std::string& options);

// Those of `files` (bare names) that are not in the current directory at all.
std::vector<std::string> MissingFiles(const std::vector<std::string>& files);

// Why a window does not open in the current directory: `missing` (MissingFiles, not empty) are
// settings files that its start-up reads. The texts name the files and the folder and say how to
// start instead: with --desktop, or in the folder that holds them; in the per-user folder, whose
// files come from the shipped ones, that those are not there either.
AppError MissingSettingsError(const std::string& program, const std::vector<std::string>& missing);

}  // namespace meters
