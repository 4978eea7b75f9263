#pragma once
// The language archive: the languages folder as one file, "Pivora Builder.languages".
//
// After the signature "2zlp" come entries up to the end of the file, each a
// fixed part (size 8, storedSize 8, nameLength 2, all little-endian; the older
// "1zlp" layout adds 6 ignored bytes), the UTF-8 name and storedSize data
// bytes. Data whose storedSize equals its size is the content itself;
// otherwise it is a packed stream: "1zlb", 4 reserved bytes, size 8,
// blockSize 8, then the content's blocks, each compressed on its own (see
// brieflz.h). Entries are decoded in memory; nothing is written anywhere.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace pivora {

enum class ArchiveError {
    None,
    CannotOpen,      // missing, unreadable, or a folder
    NotAnArchive,    // shorter than the signature, or another signature
    NoSuchEntry,
    EntryTooLarge,   // size or storedSize above kMaxArchiveEntrySize
    EntryTruncated,  // the file ends inside the entry's data
    CannotRead,
    NotPacked,       // packed data without the "1zlb" signature or shorter than its header
    SizeMismatch,    // the packed stream's size differs from the entry's
    BadBlockSize,    // blockSize 0 for content that is not empty
    BadBlock,        // a block does not decode to its length
};

// A short English reason, e.g. "a compressed block is damaged".
std::string_view archiveErrorMessage(ArchiveError error);

// Language files are a few kilobytes. A larger size in a header is taken as
// damage before anything is allocated for it.
inline constexpr std::uint64_t kMaxArchiveEntrySize = std::uint64_t{64} << 20;

inline constexpr std::size_t kArchiveSignatureSize = 4;
inline constexpr std::size_t kEntryFixedSize = 18;       // "2zlp"
inline constexpr std::size_t kOlderEntryFixedSize = 24;  // "1zlp"
inline constexpr std::size_t kPackedHeaderSize = 24;

// Decodes a whole packed stream ("1zlb" header and blocks) that must give
// `size` bytes. Bytes after the last block are ignored.
ArchiveError decodePackedStream(std::span<const std::uint8_t> stream, std::uint64_t size,
                                std::vector<std::uint8_t>& content);

class LanguageArchive {
public:
    enum class Layout { Current, Older };  // "2zlp", "1zlp"

    struct Entry {
        std::string name;  // the stored UTF-8 bytes
        std::uint64_t size = 0;
        std::uint64_t storedSize = 0;
        std::uint64_t dataOffset = 0;  // from the start of the file
        bool isStored() const { return storedSize == size; }
    };

    // Checks the signature "2zlp" or "1zlp". The file stays open for reading
    // only; others may go on reading, writing or deleting it.
    bool open(const std::filesystem::path& path);
    bool isOpen() const { return open_; }
    // Why the last open failed: CannotOpen or NotAnArchive.
    ArchiveError openError() const { return openError_; }
    // The operating system's reason when opening failed with CannotOpen.
    const std::string& openReason() const { return openReason_; }
    Layout layout() const { return layout_; }

    // In file order, UTF-8 names converted to UTF-16. The list is read once,
    // on first use, from the fixed parts and names alone.
    const std::vector<std::u16string>& entryNames();
    const std::vector<Entry>& entries();
    // True when the list ended at damage (a negative nameLength, a name or
    // data running past the end of the file) rather than at the end of the file.
    bool listDamaged();

    // The content of the first entry whose UTF-8 name equals `name` byte for
    // byte, letter case included; nothing when there is none or it is damaged.
    std::optional<std::vector<std::uint8_t>> extract(std::u16string_view name);
    // The content of entries()[index]; a damaged entry fails alone.
    ArchiveError extractEntry(std::size_t index, std::vector<std::uint8_t>& content);

    void close();

private:
    void readList();

    std::optional<ReadFile> file_;  // ReadFile cannot be moved; emplaced at each open
    bool open_ = false;
    std::string openReason_;
    ArchiveError openError_ = ArchiveError::None;
    Layout layout_ = Layout::Current;
    bool listRead_ = false;
    bool listDamaged_ = false;
    std::vector<Entry> entries_;
    std::vector<std::u16string> names_;
};

}  // namespace pivora
