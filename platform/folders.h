#pragma once
// The program's own folder, the user's configuration and profile folders, and
// the few questions the program asks about paths. Paths are UTF-16 in memory;
// the file system gets their UTF-8 bytes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pivora {

std::filesystem::path filesystemPath(std::u16string_view path);

// The folder that holds the running program, links resolved, ending in "/";
// the empty text when the system cannot name it.
std::u16string programFolder();

// $XDG_CONFIG_HOME when it is an absolute path, else the profile folder +
// "/.config"; no "/" at the end; the empty text when no home is known at all.
std::u16string userConfigFolder();

// $HOME, else the home folder of the user's account; the empty text when
// neither names one.
std::u16string userProfileFolder();

// Anything at the path, file or folder (a link counts even when dangling).
bool pathExists(std::u16string_view path);
bool isFolder(std::u16string_view path);
// The size of a regular file (links followed); nothing for folders and
// missing paths.
std::optional<std::uint64_t> fileSize(std::u16string_view path);
// A folder in which this user may create and replace files (the system's
// own answer: permissions, a read-only mount); false for files and missing paths.
bool isWritableFolder(std::u16string_view path);
// Creates the folder and any missing folders above it, each one it makes
// for this user alone (0700, as the XDG rules ask of folders made under the
// configuration home); folders already there keep their permissions. True
// when it exists as a folder afterwards.
bool createFolders(std::u16string_view path);

}  // namespace pivora
