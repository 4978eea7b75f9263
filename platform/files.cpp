#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <new>

namespace pivora {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
// Leaves room for the dot, the random part and the file system's name limit.
constexpr std::size_t kTemporaryNameBytes = 200;

std::string errorText(int error) {
    char text[256] = {};
    // The GNU form returns the text, which may or may not be `text` itself.
    const char* message = strerror_r(error, text, sizeof text);
    return message != nullptr ? std::string(message) : std::string("error ") + std::to_string(error);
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

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // best effort: the rename is already done
    ::close(fd);
}

}  // namespace

ReplacementFile::~ReplacementFile() { abandon(); }

void ReplacementFile::fail(int error) {
    if (!failed_) reason_ = errorText(error);
    failed_ = true;
}

FileError ReplacementFile::create(const std::filesystem::path& target) {
    abandon();
    failed_ = false;
    reason_.clear();

    std::error_code ec;
    std::filesystem::path resolved = target;
    if (std::filesystem::is_symlink(target, ec)) {
        resolved = std::filesystem::weakly_canonical(target, ec);
        if (ec) {
            fail(ec.value());
            return FileError::CannotCreate;
        }
    }
    if (resolved.filename().empty()) {
        fail(EISDIR);
        return FileError::CannotCreate;
    }
    struct stat info {};
    if (::stat(resolved.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        return FileError::CannotCreate;
    }
    const bool replacing = ::stat(resolved.c_str(), &info) == 0;

    const std::string name = resolved.filename().string();
    std::string pattern = (resolved.parent_path() / ("." + name.substr(0, kTemporaryNameBytes) + ".XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        fail(errno);
        return FileError::CannotCreate;
    }
    fd_ = fd;
    target_ = resolved;
    temporary_ = pattern;
    // An existing file keeps its permissions; a new one gets the usual ones.
    ::fchmod(fd_, replacing ? (info.st_mode & 07777) : newFileMode());
    buffer_.clear();
    buffer_.reserve(kBufferSize);
    return FileError::None;
}

bool ReplacementFile::writeAll(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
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
    }
    return true;
}

bool ReplacementFile::flushBuffer() {
    if (buffer_.empty()) return true;
    const bool ok = writeAll(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
}

bool ReplacementFile::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0 || failed_) {
        if (!failed_) fail(EBADF);
        return false;
    }
    if (buffer_.size() + bytes.size() <= kBufferSize) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return true;
    }
    if (!flushBuffer()) return false;
    if (bytes.size() >= kBufferSize) return writeAll(bytes.data(), bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return true;
}

FileError ReplacementFile::finishWriting() {
    if (fd_ < 0) {
        if (!written_) fail(EBADF);
        return written_ ? FileError::None : FileError::CannotWrite;
    }
    bool ok = !failed_ && flushBuffer();
    if (ok && ::fsync(fd_) != 0) {
        fail(errno);
        ok = false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && ok) {
        fail(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return FileError::CannotWrite;
    }
    written_ = true;
    return FileError::None;
}

FileError ReplacementFile::commit() {
    if (finishWriting() != FileError::None) return FileError::CannotWrite;
    written_ = false;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        fail(errno);
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return FileError::CannotWrite;
    }
    temporary_.clear();
    syncFolder(target_.parent_path());
    return FileError::None;
}

void ReplacementFile::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    buffer_.clear();
    buffer_.shrink_to_fit();
    written_ = false;
}

FileError replaceFileContent(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                             std::string* reason) {
    ReplacementFile file;
    FileError error = file.create(target);
    if (error == FileError::None && !file.write(bytes)) error = FileError::CannotWrite;
    if (error == FileError::None) error = file.commit();
    if (reason != nullptr) *reason = file.reason();
    return error;
}

ReadFile::~ReadFile() {
    if (fd_ >= 0) ::close(fd_);
}

FileError ReadFile::open(const std::filesystem::path& path) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        reason_ = errorText(errno);
        return FileError::CannotOpen;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason_ = errorText(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        ::close(fd_);
        fd_ = -1;
        return FileError::CannotOpen;
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
    return FileError::None;
}

FileContent readWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    FileContent content;
    // `code` is the errno value that explains the failure, or 0 when none does.
    auto fail = [&](FileError error, int code) {
        content.error = error;
        if (code != 0) content.reason = errorText(code);
        content.bytes.clear();
        return std::move(content);
    };
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int code = errno;
        return fail(code == ENOENT || code == ENOTDIR ? FileError::Missing : FileError::CannotOpen, code);
    }
    if (!S_ISREG(info.st_mode)) return fail(FileError::CannotOpen, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return fail(FileError::TooLarge, 0);

    ReadFile file;
    if (file.open(path) != FileError::None) {
        content.reason = file.reason();
        return fail(FileError::CannotOpen, 0);
    }
    if (file.size() > maxBytes) return fail(FileError::TooLarge, 0);
    try {
        content.bytes.resize(static_cast<std::size_t>(file.size()));
    } catch (const std::bad_alloc&) {
        return fail(FileError::OutOfMemory, ENOMEM);
    }
    if (!file.readAt(0, content.bytes)) return fail(FileError::CannotRead, 0);
    return content;
}

bool ReadFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (fd_ < 0) return false;
    std::uint8_t* data = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        const ssize_t n = ::pread(fd_, data, left, static_cast<off_t>(offset));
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

}  // namespace pivora
