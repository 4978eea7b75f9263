#pragma once
// Writes language archives in the "2zlp" layout (see language_archive.h).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace pivora {

struct ArchiveEntryContent {
    std::u16string name;  // stored as UTF-8
    std::vector<std::uint8_t> content;
};

enum class ArchiveWriteError {
    None,
    BadBlockSize,    // 0, or above brieflz::kMaxBlockContent
    NameTooLong,     // more than 32767 bytes of UTF-8
    EntryTooLarge,   // above kMaxArchiveEntrySize, which no reader would take
    CannotCreate,
    CannotWrite,
};

// A short English reason, e.g. "an entry is larger than 64 MiB".
std::string_view archiveWriteErrorMessage(ArchiveWriteError error);

// Content bytes per compressed block when the caller names no other size.
inline constexpr std::uint64_t kDefaultArchiveBlockSize = std::uint64_t{1} << 20;

// The data of one entry: a packed stream ("1zlb" header and BriefLZ blocks)
// when that is shorter than the content, otherwise the content itself, so
// that storedSize equals size exactly for stored entries.
std::vector<std::uint8_t> entryData(std::span<const std::uint8_t> content, std::uint64_t blockSize);

// The whole archive in memory: the signature "2zlp", then the entries in the
// given order.
ArchiveWriteError encodeLanguageArchive(std::span<const ArchiveEntryContent> entries, std::uint64_t blockSize,
                                        std::vector<std::uint8_t>& archive);

// Writes an archive to a file entry by entry, so that only the entry being
// added is held in memory, however many there are. The target is replaced
// only by a complete file, at commit; a writer given up (or destroyed)
// before that leaves an earlier file there untouched and nothing behind.
class LanguageArchiveWriter {
public:
    // Starts the file with the signature; BadBlockSize, or CannotCreate.
    ArchiveWriteError create(const std::filesystem::path& path, std::uint64_t blockSize = kDefaultArchiveBlockSize);
    // Appends one entry, packed as entryData packs it. After a failure every
    // later call fails the same way and the file is given up.
    ArchiveWriteError add(std::u16string_view name, std::span<const std::uint8_t> content);
    // Finishes the file and puts it in the target's place.
    ArchiveWriteError commit();
    // The operating system's reason for a file failure.
    const std::string& reason() const { return file_.reason(); }

private:
    ArchiveWriteError fail(ArchiveWriteError error);

    ReplacementFile file_;
    std::uint64_t blockSize_ = kDefaultArchiveBlockSize;
    ArchiveWriteError error_ = ArchiveWriteError::CannotWrite;  // until created
};

// Encodes and writes the archive (every entry is checked before the file is
// made). The target is replaced only by a complete file; on failure an
// earlier file there is untouched and nothing is left behind. `reason`
// receives the operating system's reason for a file failure.
ArchiveWriteError writeLanguageArchive(const std::filesystem::path& path, std::span<const ArchiveEntryContent> entries,
                                       std::uint64_t blockSize = kDefaultArchiveBlockSize,
                                       std::string* reason = nullptr);

}  // namespace pivora
