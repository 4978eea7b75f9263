#pragma once
// Files the program writes and reads by itself.
//
// A file the user named is replaced only by a complete one: the bytes go to a
// temporary file in the target's own folder, which is flushed to the disk and
// then renamed over the target. Until then an earlier file at the target is
// untouched, and an abandoned file leaves nothing behind. Where the file
// system allows, the temporary file has no name until it is complete, so even
// a process killed outright leaves nothing behind; elsewhere its hidden name
// is removed by any signal that ends the process and can be caught
// (platform/signals.h), so that only SIGKILL can leave it.
//
// Every file read here must be a regular file: it is opened without waiting
// and checked before anything is read, so a pipe, device or folder is refused
// with a reason instead of holding the program.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pivora {

enum class FileError {
    None,
    CannotCreate,  // the target names a folder, its folder is missing or not writable, ...
    CannotWrite,   // a write, the flush to the disk or the final rename failed
    CannotOpen,    // a file to read is missing or unreadable, or is a folder, pipe or device
    PermissionDenied,  // a file to read is there, but this user may not read it
    CannotRead,    // reading failed or the file ended early
    Missing,       // readWholeFile: nothing at that path
    TooLarge,      // readWholeFile: larger than the caller takes
    OutOfMemory,   // readWholeFile: no memory for the content
};

// What a symbolic link standing at the target means.
enum class LinkRule {
    // The link stays and the file it names is replaced, or created when it
    // names nothing yet (a link the user chose as the output).
    Follow,
    // The link itself is replaced by the new file and what it names is left
    // alone (files made under names of our own, where a link may be planted).
    Replace,
};

// How the temporary file is made. Unnamed tries an unnamed file first and
// falls back to a named one where the file system has none; Named always
// uses a named one (the fallback's way, which tests ask for by name).
enum class TemporaryForm { Unnamed, Named };

class ReplacementFile {
public:
    explicit ReplacementFile(TemporaryForm form = TemporaryForm::Unnamed) : form_(form) {}
    ~ReplacementFile();  // abandons a file that was not committed
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary file beside `target` (beside the file a followed
    // link names). Refuses a target that is a folder or anything but a
    // regular file, and a name longer than the folder's file system takes.
    FileError create(const std::filesystem::path& target, LinkRule links = LinkRule::Follow);

    // Appends (through a buffer). After the first failure every later call
    // fails too and nothing more is written.
    bool write(std::span<const std::uint8_t> bytes);
    // Writes at a place of the file's own choosing, unbuffered, instead of
    // appending: a file is written one way or the other. One call at a time;
    // after the first failure every later call fails too.
    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Puts what was written so far on the disk now, so that finishing later
    // has only the rest to sync; a failure fails the file.
    bool syncSoFar();
    bool failed() const { return failed_; }

    // Flushes and syncs the temporary file to the disk; commit then only
    // names it and renames it over the target, which is quick. On failure the
    // temporary file is removed and the target is left as it was.
    FileError finishWriting();
    // Finishes writing (when finishWriting has not), gives an unnamed file a
    // unique name beside the target and renames it over the target. On
    // failure (reason() tells why) the temporary file is removed and the
    // target is left as it was.
    FileError commit();

    // Removes the temporary file; the target is left as it was.
    void abandon();

    // Takes writes: created, and neither finished nor failed.
    bool isOpen() const { return fd_ >= 0 && !written_ && !failed_; }
    // True when the temporary file has no name (until commit names it).
    bool isUnnamed() const { return unnamed_; }
    // The named temporary file's path; empty for an unnamed one.
    const std::filesystem::path& temporaryPath() const { return temporary_; }
    // The operating system's reason for the last failure, e.g. "Permission denied".
    const std::string& reason() const { return reason_; }

private:
    bool flushBuffer();
    // Open and not yet finished or failed; otherwise it fails (when it has not already).
    bool takesWrites();
    // Appends, or writes from `offset` on.
    bool writeAll(const std::uint8_t* data, std::size_t size, std::optional<std::uint64_t> offset = std::nullopt);
    void fail(int error);
    void closeAndRemove();
    void forgetTemporaryName();

    TemporaryForm form_;
    int fd_ = -1;
    bool unnamed_ = false;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::string stem_;  // the temporary name's part before its random letters
    int remembered_ = -1;  // the temporary name's number among those a signal removes
    std::vector<std::uint8_t> buffer_;
    bool failed_ = false;
    bool written_ = false;  // finishWriting succeeded; the rename is still to come
    std::string reason_;
};

// Why `target` cannot take a ReplacementFile, found before any work: its
// folder is missing, it is a folder or something else than a regular file, or
// its name (or the temporary file's) is longer than the folder's file system
// takes. None when nothing speaks against it (writing may still fail).
// `reason` gets the operating system's words.
FileError checkReplacementTarget(const std::filesystem::path& target, LinkRule links, std::string* reason = nullptr);

// Writes `bytes` as the whole new content of `target`, by a ReplacementFile.
FileError replaceFileContent(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                             std::string* reason = nullptr, LinkRule links = LinkRule::Follow);

// True when `path` is a symbolic link (it is not followed to tell).
bool isSymbolicLink(const std::filesystem::path& path);

// Writes `bytes` over an existing regular file from its first byte and cuts
// it to their length, in place: for a file in a folder that takes no new
// file, where no ReplacementFile can be made. A failure midway leaves the
// file part-written. A symbolic link at `path` is never followed, nor is
// anything but a regular file written (CannotOpen).
FileError rewriteFileInPlace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                             std::string* reason = nullptr);

// Random-access reading of an existing file.
class ReadFile {
public:
    ReadFile() = default;
    ~ReadFile();
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;

    // CannotOpen for a missing or unreadable file, a folder, a pipe or a
    // device (opened without waiting, then checked); PermissionDenied when
    // this user may not read it.
    FileError open(const std::filesystem::path& path);
    // After a failed open: nothing was at that path.
    bool missing() const { return missing_; }
    std::uint64_t size() const { return size_; }
    // Fills `out` from `offset`; false when the file ends first or reading fails.
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
    const std::string& reason() const { return reason_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    bool missing_ = false;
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
// refused (CannotOpen) as ReadFile refuses it, never waited for; nothing at
// the path is Missing, a file this user may not read PermissionDenied. A file
// that changes meanwhile is read at the size it had when it was opened.
FileContent readWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes);

}  // namespace pivora
