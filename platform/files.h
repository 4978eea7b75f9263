#pragma once
// Files the program writes and reads by itself.
//
// A file the user named is replaced only by a complete one: the bytes go to a
// temporary file in the target's own folder, which is flushed to the disk and
// then renamed over the target. Until then an earlier file at the target is
// untouched, and an abandoned file leaves nothing behind.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace pivora {

enum class FileError {
    None,
    CannotCreate,  // the target names a folder, its folder is missing or not writable, ...
    CannotWrite,   // a write, the flush to the disk or the final rename failed
    CannotOpen,    // a file to read is missing or unreadable, or is a folder, pipe or device
    CannotRead,    // reading failed or the file ended early
    Missing,       // readWholeFile: nothing at that path
    TooLarge,      // readWholeFile: larger than the caller takes
    OutOfMemory,   // readWholeFile: no memory for the content
};

class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile();  // abandons a file that was not committed
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary file beside `target`. A target that is a link is
    // followed, so the link stays and the file it names is replaced.
    FileError create(const std::filesystem::path& target);

    // Appends (through a buffer). After the first failure every later call
    // fails too and nothing more is written.
    bool write(std::span<const std::uint8_t> bytes);
    bool failed() const { return failed_; }

    // Flushes, syncs to the disk and closes the temporary file, which stays
    // beside the target; commit then only renames it. On failure the
    // temporary file is removed and the target is left as it was.
    FileError finishWriting();
    // Finishes writing (when finishWriting has not) and renames over the
    // target. On failure the temporary file is removed and the target is left
    // as it was.
    FileError commit();

    // Removes the temporary file; the target is left as it was.
    void abandon();

    bool isOpen() const { return fd_ >= 0; }
    const std::filesystem::path& temporaryPath() const { return temporary_; }
    // The operating system's reason for the last failure, e.g. "Permission denied".
    const std::string& reason() const { return reason_; }

private:
    bool flushBuffer();
    bool writeAll(const std::uint8_t* data, std::size_t size);
    void fail(int error);

    int fd_ = -1;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::vector<std::uint8_t> buffer_;
    bool failed_ = false;
    bool written_ = false;  // finishWriting succeeded; the rename is still to come
    std::string reason_;
};

// Writes `bytes` as the whole new content of `target`, by a ReplacementFile.
FileError replaceFileContent(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                             std::string* reason = nullptr);

// Random-access reading of an existing file.
class ReadFile {
public:
    ReadFile() = default;
    ~ReadFile();
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;

    // CannotOpen for a missing or unreadable file or a folder.
    FileError open(const std::filesystem::path& path);
    std::uint64_t size() const { return size_; }
    // Fills `out` from `offset`; false when the file ends first or reading fails.
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
    const std::string& reason() const { return reason_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string reason_;
};

// A whole file's content, or why there is none.
struct FileContent {
    std::vector<std::uint8_t> bytes;
    FileError error = FileError::None;
    std::string reason;  // the operating system's words for a failure, e.g. "Is a directory"
    bool ok() const { return error == FileError::None; }
};

// Reads a whole regular file of at most maxBytes. A folder, pipe or device is
// refused (CannotOpen) before it is opened, since reading a pipe would block;
// nothing at the path is Missing. A file that changes meanwhile is read at the
// size it had when it was opened.
FileContent readWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes);

}  // namespace pivora
