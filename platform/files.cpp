#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <new>

#include "platform/signals.h"

namespace pivora {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
// The temporary file's name is "." + the target's name, cut to fit, + ".XXXXXX".
constexpr std::size_t kTemporaryNameExtra = 8;
constexpr std::size_t kMaxTemporaryStem = 200;
// As many links as the kernel follows in one path.
constexpr int kMaxLinksFollowed = 40;

std::string errorText(int error) {
    char text[256] = {};
    // The GNU form returns the text, which may or may not be `text` itself.
    const char* message = strerror_r(error, text, sizeof text);
    return message != nullptr ? std::string(message) : std::string("error ") + std::to_string(error);
}

// Why something is no regular file, in the words the system uses for folders.
std::string notRegularText(mode_t mode) {
    if (S_ISDIR(mode)) return errorText(EISDIR);
    if (S_ISFIFO(mode)) return "not a regular file but a pipe";
    if (S_ISSOCK(mode)) return "not a regular file but a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file but a device";
    return "not a regular file";
}

// The mode a newly created file gets: 0666 less the process's umask. The
// umask is read from /proc, since setting it to read it races other threads.
mode_t newFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                const unsigned long mask = std::stoul(line.substr(6), nullptr, 8);
                return static_cast<mode_t>(0666 & ~mask);
            } catch (...) {
                break;
            }
        }
    }
    return 0644;
}

const char* folderText(const std::filesystem::path& folder) { return folder.empty() ? "." : folder.c_str(); }

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folderText(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // best effort: the rename is already done
    ::close(fd);
}

// The file a chain of links at `path` ends in, whether or not it exists: each
// link's text is taken relative to the link's own folder, as the system does.
bool followLinks(std::filesystem::path& path, int& error) {
    for (int i = 0; i < kMaxLinksFollowed; ++i) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        std::error_code ec;
        const std::filesystem::path text = std::filesystem::read_symlink(path, ec);
        if (ec) {
            error = ec.value();
            return false;
        }
        path = text.is_absolute() ? text : path.parent_path() / text;
    }
    error = ELOOP;
    return false;
}

// The temporary file's name for `name`: cut at a character boundary so that
// the whole fits in `nameMax` bytes.
std::string temporaryStem(const std::string& name, std::size_t nameMax) {
    std::size_t keep = std::min({name.size(), kMaxTemporaryStem, nameMax - kTemporaryNameExtra});
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return "." + name.substr(0, keep);
}

// What checkReplacementTarget finds out, for create to use.
struct TargetCheck {
    std::filesystem::path resolved;  // the file that will be replaced or made
    std::string temporaryStem;
    bool replacing = false;          // a regular file stands there now
    mode_t mode = 0;                 // its permissions
    std::string problem;             // why the target cannot take the file; empty when it can
};

TargetCheck inspectTarget(const std::filesystem::path& target, LinkRule links) {
    TargetCheck check;
    auto refuse = [&check](std::string problem) {
        check.problem = std::move(problem);
        return check;
    };
    check.resolved = target;
    int error = 0;
    if (links == LinkRule::Follow && !followLinks(check.resolved, error)) return refuse(errorText(error));
    const std::string name = check.resolved.filename().string();
    if (name.empty() || name == "." || name == "..") return refuse(errorText(EISDIR));
    const std::filesystem::path folder = check.resolved.parent_path();
    struct stat info {};
    if (::stat(folderText(folder), &info) != 0) return refuse(errorText(errno));
    if (!S_ISDIR(info.st_mode)) return refuse(errorText(ENOTDIR));
    // -1 when the file system sets no limit (or will not say).
    const long nameMax = ::pathconf(folderText(folder), _PC_NAME_MAX);
    const std::size_t limit = nameMax > 0 ? static_cast<std::size_t>(nameMax) : std::size_t{PATH_MAX};
    if (name.size() > limit || limit <= kTemporaryNameExtra) return refuse(errorText(ENAMETOOLONG));
    check.temporaryStem = temporaryStem(name, limit);
    const std::size_t folderLength = folder.native().size() + 1;
    if (folderLength + std::max(name.size(), check.temporaryStem.size() + kTemporaryNameExtra - 1) >= PATH_MAX) {
        return refuse(errorText(ENAMETOOLONG));
    }
    if (::lstat(check.resolved.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode) && links == LinkRule::Replace) return check;  // replaced as a new file
        if (!S_ISREG(info.st_mode)) return refuse(notRegularText(info.st_mode));
        check.replacing = true;
        check.mode = info.st_mode & 07777;
    }
    return check;
}

// Six random letters or digits for a temporary name.
std::string randomSuffix() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        const auto seed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^
                          static_cast<std::uint64_t>(::clock());
        for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<std::uint8_t>(seed >> (8 * i));
    }
    std::string out;
    for (const std::uint8_t r : random) out += kLetters[r % (sizeof kLetters - 1)];
    return out;
}

// The path through which an open file can be linked into a folder.
std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file in `folder`, or -1 with errno set.
int openUnnamed(const std::filesystem::path& folder) {
    const int fd = ::open(folderText(folder), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // Naming it later goes through /proc; without it the file could never be
    // named, so the named form is taken instead.
    if (::access(descriptorPath(fd).c_str(), F_OK) != 0) {
        ::close(fd);
        errno = EOPNOTSUPP;
        return -1;
    }
    return fd;
}

bool unnamedIsUnsupported(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// A regular file opened for reading, or why there is none. It is opened
// without waiting (a pipe without a writer would hold the program) and
// checked before anything is read; the descriptor then blocks as usual.
struct OpenedForReading {
    int fd = -1;
    FileError error = FileError::None;
    std::string reason;
    std::uint64_t size = 0;
    bool missing = false;
};

OpenedForReading openForReading(const std::filesystem::path& path) {
    OpenedForReading opened;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        opened.error = code == EACCES || code == EPERM ? FileError::PermissionDenied : FileError::CannotOpen;
        opened.missing = code == ENOENT || code == ENOTDIR;
        opened.reason = errorText(code);
        return opened;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        opened.error = FileError::CannotOpen;
        opened.reason = errorText(errno);
        ::close(fd);
        return opened;
    }
    if (!S_ISREG(info.st_mode)) {
        opened.error = FileError::CannotOpen;
        opened.reason = notRegularText(info.st_mode);
        ::close(fd);
        return opened;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    opened.fd = fd;
    opened.size = static_cast<std::uint64_t>(info.st_size);
    return opened;
}

// Fills `out` from `offset` of an open file; false when it ends first.
bool readAllAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
    std::uint8_t* data = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        const ssize_t n = ::pread(fd, data, left, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        data += n;
        left -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace

ReplacementFile::~ReplacementFile() { abandon(); }

void ReplacementFile::fail(int error) {
    if (!failed_) reason_ = errorText(error);
    failed_ = true;
}

FileError checkReplacementTarget(const std::filesystem::path& target, LinkRule links, std::string* reason) {
    const TargetCheck check = inspectTarget(target, links);
    if (check.problem.empty()) return FileError::None;
    if (reason != nullptr) *reason = check.problem;
    return FileError::CannotCreate;
}

bool isSymbolicLink(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

FileError ReplacementFile::create(const std::filesystem::path& target, LinkRule links) {
    abandon();
    failed_ = false;
    reason_.clear();

    const TargetCheck check = inspectTarget(target, links);
    if (!check.problem.empty()) {
        failed_ = true;
        reason_ = check.problem;
        return FileError::CannotCreate;
    }
    const std::filesystem::path folder = check.resolved.parent_path();
    int fd = -1;
    if (form_ == TemporaryForm::Unnamed) {
        fd = openUnnamed(folder);
        if (fd < 0 && !unnamedIsUnsupported(errno)) {
            fail(errno);
            return FileError::CannotCreate;
        }
    }
    unnamed_ = fd >= 0;
    std::string pattern;
    if (!unnamed_) {
        // The name is remembered before the file is made, so that a signal
        // ending the process at any moment finds it (platform/signals.h).
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            pattern = (folder / (check.temporaryStem + "." + randomSuffix())).string();
            remembered_ = rememberTemporaryFile(pattern.c_str());
            fd = ::open(pattern.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            error = fd >= 0 ? 0 : errno;
            if (error != 0) forgetTemporaryName();
        }
        if (error != 0) {
            fail(error);
            return FileError::CannotCreate;
        }
    }
    fd_ = fd;
    target_ = check.resolved;
    stem_ = check.temporaryStem;
    temporary_ = pattern;
    // An existing file keeps its permissions; a new one gets the usual ones.
    ::fchmod(fd_, check.replacing ? check.mode : newFileMode());
    buffer_.clear();
    buffer_.reserve(kBufferSize);
    return FileError::None;
}

// The disk starts on what was written while the rest is written, so that the
// sync at the end waits for less. Only a hint: a failure shows at the sync.
namespace {
void startWriteBack(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }
}  // namespace

bool ReplacementFile::writeAll(const std::uint8_t* data, std::size_t size, std::optional<std::uint64_t> offset) {
    while (size > 0) {
        const ssize_t n = offset ? ::pwrite(fd_, data, size, static_cast<off_t>(*offset)) : ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
            return false;
        }
        if (n == 0) {
            fail(ENOSPC);
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        if (offset) *offset += static_cast<std::uint64_t>(n);
    }
    startWriteBack(fd_);
    return true;
}

bool ReplacementFile::takesWrites() {
    if (isOpen()) return true;
    if (!failed_) fail(EBADF);
    return false;
}

bool ReplacementFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (!takesWrites()) return false;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - bytes.size()) {
        fail(EFBIG);
        return false;
    }
    return writeAll(bytes.data(), bytes.size(), offset);
}

bool ReplacementFile::flushBuffer() {
    if (buffer_.empty()) return true;
    const bool ok = writeAll(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
}

bool ReplacementFile::write(std::span<const std::uint8_t> bytes) {
    if (!takesWrites()) return false;
    if (buffer_.size() + bytes.size() <= kBufferSize) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return true;
    }
    if (!flushBuffer()) return false;
    if (bytes.size() >= kBufferSize) return writeAll(bytes.data(), bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return true;
}

void ReplacementFile::forgetTemporaryName() {
    forgetTemporaryFile(remembered_);
    remembered_ = -1;
}

void ReplacementFile::closeAndRemove() {
    if (fd_ >= 0) {
        ::close(fd_);  // an unnamed file goes with its last descriptor
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    forgetTemporaryName();  // only once the file is gone
    unnamed_ = false;
    written_ = false;
}

bool ReplacementFile::syncSoFar() {
    if (!takesWrites()) return false;
    if (::fdatasync(fd_) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

FileError ReplacementFile::finishWriting() {
    if (written_) return FileError::None;
    if (fd_ < 0) {
        fail(EBADF);
        return FileError::CannotWrite;
    }
    bool ok = !failed_ && flushBuffer();
    if (ok && ::fsync(fd_) != 0) {
        fail(errno);
        ok = false;
    }
    // An unnamed file stays open: closing it would lose it. A named one is
    // closed now, so that commit only renames.
    if (ok && !unnamed_) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            fail(errno);
            ok = false;
        }
    }
    buffer_.clear();
    buffer_.shrink_to_fit();
    if (!ok) {
        closeAndRemove();
        return FileError::CannotWrite;
    }
    written_ = true;
    return FileError::None;
}

FileError ReplacementFile::commit() {
    if (finishWriting() != FileError::None) return FileError::CannotWrite;
    const std::filesystem::path folder = target_.parent_path();
    if (unnamed_) {
        // Named under a unique name beside the target, then renamed over it:
        // linking straight to the target would fail when a file stands there.
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            const std::filesystem::path name = folder / (stem_ + "." + randomSuffix());
            const std::string source = descriptorPath(fd_);
            remembered_ = rememberTemporaryFile(name.c_str());
            error = ::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
            if (error == 0) temporary_ = name;
            if (error != 0) forgetTemporaryName();
        }
        if (error != 0) {
            fail(error);
            closeAndRemove();
            return FileError::CannotWrite;
        }
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        fail(errno);
        closeAndRemove();
        return FileError::CannotWrite;
    }
    temporary_.clear();
    closeAndRemove();
    syncFolder(folder);
    return FileError::None;
}

void ReplacementFile::abandon() {
    closeAndRemove();
    buffer_.clear();
    buffer_.shrink_to_fit();
}

FileError replaceFileContent(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                             std::string* reason, LinkRule links) {
    ReplacementFile file;
    FileError error = file.create(target, links);
    if (error == FileError::None && !file.write(bytes)) error = FileError::CannotWrite;
    if (error == FileError::None) error = file.commit();
    if (reason != nullptr) *reason = file.reason();
    return error;
}

FileError rewriteFileInPlace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                             std::string* reason) {
    auto failed = [reason](FileError error, int code) {
        if (reason != nullptr) *reason = errorText(code);
        return error;
    };
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failed(FileError::CannotOpen, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failed(FileError::CannotOpen, errno);
    if (!S_ISREG(info.st_mode)) {
        if (reason != nullptr) *reason = notRegularText(info.st_mode);
        return FileError::CannotOpen;
    }
    std::uint64_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + offset, bytes.size() - offset, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failed(FileError::CannotWrite, n < 0 ? errno : ENOSPC);
        offset += static_cast<std::uint64_t>(n);
    }
    // The old length is cut off only after the new content is in.
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd) != 0) {
        return failed(FileError::CannotWrite, errno);
    }
    return FileError::None;
}

ReadFile::~ReadFile() {
    if (fd_ >= 0) ::close(fd_);
}

FileError ReadFile::open(const std::filesystem::path& path) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    OpenedForReading opened = openForReading(path);
    missing_ = opened.missing;
    if (opened.fd < 0) {
        reason_ = std::move(opened.reason);
        return opened.error;
    }
    fd_ = opened.fd;
    size_ = opened.size;
    reason_.clear();
    return FileError::None;
}

FileContent readWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    FileContent content;
    auto fail = [&](FileError error, std::string reason) {
        content.error = error;
        content.reason = std::move(reason);
        content.bytes.clear();
        return std::move(content);
    };
    OpenedForReading opened = openForReading(path);
    if (opened.fd < 0) return fail(opened.missing ? FileError::Missing : opened.error, std::move(opened.reason));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{opened.fd};
    if (opened.size > maxBytes) return fail(FileError::TooLarge, {});
    try {
        content.bytes.resize(static_cast<std::size_t>(opened.size));
    } catch (const std::bad_alloc&) {
        return fail(FileError::OutOfMemory, errorText(ENOMEM));
    }
    if (!readAllAt(opened.fd, 0, content.bytes)) return fail(FileError::CannotRead, {});
    return content;
}

bool ReadFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    return fd_ >= 0 && readAllAt(fd_, offset, out);
}

}  // namespace pivora
