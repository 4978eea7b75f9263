/*
 * Each question converts the UTF-16 path and asks the file system afresh, so no answer is cached
 * and a later change on disk shows in the next call. The lookups fall back in a chain: the
 * configuration folder rests on the profile folder, which rests on the account database. File
 * system errors come back as an empty text, false or no value, not as exceptions.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/text.h"

namespace pivora {

namespace fs = std::filesystem;

namespace {

std::u16string fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? utf8ToUtf16(value) : std::u16string();
}

std::u16string accountHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 even when the user has no entry and then leaves found null, so both are
    // tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return {};
    }
    // pw_dir points into buffer, so the text is converted before the buffer goes.
    return utf8ToUtf16(found->pw_dir);
}

// Without trailing slashes, so that a file named like the folder is found too.
fs::path withoutTrailingSlashes(std::u16string_view path) {
    while (path.size() > 1 && path.back() == u'/') path.remove_suffix(1);
    return filesystemPath(path);
}

}  // namespace

fs::path filesystemPath(std::u16string_view path) {
    return fs::path(utf16ToUtf8(path));
}

std::u16string programFolder() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return {};
    // When resolving fails, the path the link gave is kept.
    if (fs::path resolved = fs::canonical(self, ec); !ec) self = resolved;
    const std::string text = self.string();
    const auto slash = text.rfind('/');
    if (slash == std::string::npos) return {};
    return utf8ToUtf16(std::string_view(text).substr(0, slash + 1));
}

std::u16string userConfigFolder() {
    const std::u16string xdg = fromEnvironment("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg.front() == u'/') return xdg;
    std::u16string profile = userProfileFolder();
    if (profile.empty()) return {};
    while (profile.size() > 1 && profile.back() == u'/') profile.pop_back();
    // A home of "/" gives "/.config", not "//.config".
    return (profile == u"/" ? u"" : profile) + u"/.config";
}

std::u16string userProfileFolder() {
    std::u16string home = fromEnvironment("HOME");
    return home.empty() ? accountHome() : home;
}

bool pathExists(std::u16string_view path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::exists(fs::symlink_status(withoutTrailingSlashes(path), ec));
}

bool isFolder(std::u16string_view path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::is_directory(filesystemPath(path), ec);
}

std::optional<std::uint64_t> fileSize(std::u16string_view path) {
    if (path.empty()) return std::nullopt;
    std::error_code ec;
    const fs::path p = filesystemPath(path);
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    const auto size = fs::file_size(p, ec);
    if (ec) return std::nullopt;
    return size;
}

bool isWritableFolder(std::u16string_view path) {
    if (!isFolder(path)) return false;
    // Creating an entry in a folder takes search permission as well as write permission.
    return access(withoutTrailingSlashes(path).c_str(), W_OK | X_OK) == 0;
}

bool createFolders(std::u16string_view path) {
    if (path.empty()) return false;
    std::error_code ec;
    const fs::path p = withoutTrailingSlashes(path);
    // The missing levels, made from the top down.
    std::vector<fs::path> missing;
    // Climbs until a level exists: for "/a/b/c" with only "/a" there, it collects "/a/b/c", then
    // "/a/b". A relative path ends at an empty parent, and the root, being its own parent, at the
    // break.
    for (fs::path at = p; !at.empty() && !fs::exists(fs::symlink_status(at, ec)); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    // Results of mkdir are ignored because the check below decides.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) ::mkdir(it->c_str(), 0700);  // one made meanwhile is fine
    return fs::is_directory(p, ec);
}

}  // namespace pivora
