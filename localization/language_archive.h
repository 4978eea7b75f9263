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
#include <functional>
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
    ReadLimit,       // the entries read before hold kMaxArchiveReadBytes together
};

// A short English reason, e.g. "a compressed block is damaged".
std::string_view archiveErrorMessage(ArchiveError error);

// Language files are a few kilobytes. A larger size in a header is taken as
// damage before anything is allocated for it.
inline constexpr std::uint64_t kMaxArchiveEntrySize = std::uint64_t{64} << 20;
// The most content one open archive gives, all entries together (stored
// entries read, packed ones decoded). A few kilobytes of packed data can
// claim gigabytes of content; past this, entries are refused with ReadLimit.
inline constexpr std::uint64_t kMaxArchiveReadBytes = std::uint64_t{64} << 20;
static_assert(kMaxArchiveReadBytes >= kMaxArchiveEntrySize, "one whole entry always fits");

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

    // How much of a content's beginning a reader needs: given the bytes so
    // far, the length of the beginning that settles everything it reads, or
    // nothing while more bytes could still change it.
    using SettledLength = std::function<std::optional<std::size_t>(std::span<const std::uint8_t> beginning)>;
    // The beginning of entries()[index] that `settled` asks for, or the whole
    // content when nothing shorter settles it. The content is produced a
    // piece at a time, each piece twice as long as the one before, so the
    // work stays in proportion to what is needed; a damaged entry fails only
    // where that damage lies inside what is produced.
    ArchiveError extractEntryBeginning(std::size_t index, const SettledLength& settled,
                                       std::vector<std::uint8_t>& content);

    // Checks what can be checked without reading an entry's content: its
    // sizes, that its data lie inside the file, and a packed stream's header.
    ArchiveError checkEntry(std::size_t index);

    // The content bytes produced since the archive was opened, against
    // kMaxArchiveReadBytes.
    std::uint64_t producedBytes() const { return producedBytes_; }

    void close();

private:
    void readList();
    ArchiveError checkEntrySizes(const Entry& entry) const;

    std::optional<ReadFile> file_;  // ReadFile cannot be moved; emplaced at each open
    bool open_ = false;
    std::string openReason_;
    ArchiveError openError_ = ArchiveError::None;
    Layout layout_ = Layout::Current;
    bool listRead_ = false;
    bool listDamaged_ = false;
    std::uint64_t producedBytes_ = 0;
    std::vector<Entry> entries_;
    std::vector<std::u16string> names_;
};

}  // namespace pivora
