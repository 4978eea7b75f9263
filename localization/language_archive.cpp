/*
 * Reads a language archive: accepts one of two signatures, walks the entry heads and gives
 * contents as bytes in memory. open checks only the signature; readList walks the heads on first
 * use, and the listing and extracting calls go through it, so an index into entries_ then stands
 * for an entry. Extraction checks the sizes, charges its output to producedBytes_, and either
 * takes the bytes as they are or hands them to a PackedStreamReader, which runs one
 * brieflz::BlockDecoder after another. close, and so each open, drops the list and sets that count
 * back to 0.
 */
#include "localization/language_archive.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/byte_order.h"
#include "core/text.h"
#include "localization/brieflz.h"

namespace pivora {

namespace {

constexpr std::array<std::uint8_t, 4> kCurrentSignature{'2', 'z', 'l', 'p'};
constexpr std::array<std::uint8_t, 4> kOlderSignature{'1', 'z', 'l', 'p'};
constexpr std::array<std::uint8_t, 4> kPackedSignature{'1', 'z', 'l', 'b'};

bool startsWith(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, 4>& signature) {
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

}  // namespace

// The 64 MiB in the ReadLimit text is written out by hand, so it has to follow
// kMaxArchiveReadBytes when that changes.
std::string_view archiveErrorMessage(ArchiveError error) {
    switch (error) {
        case ArchiveError::None: return "no error";
        case ArchiveError::CannotOpen: return "cannot be opened";
        case ArchiveError::NotAnArchive: return "not a language archive (the signature is neither \"2zlp\" nor \"1zlp\")";
        case ArchiveError::NoSuchEntry: return "no entry of that name";
        case ArchiveError::EntryTooLarge: return "the entry is larger than a language file can be";
        case ArchiveError::EntryTruncated: return "the archive ends inside the entry's data";
        case ArchiveError::CannotRead: return "reading the archive failed";
        case ArchiveError::NotPacked: return "the compressed data lacks its \"1zlb\" header";
        case ArchiveError::SizeMismatch: return "the compressed data gives another size than the entry's";
        case ArchiveError::BadBlockSize: return "the compressed data has a block size of 0";
        case ArchiveError::BadBlock: return "a compressed block is damaged";
        case ArchiveError::ReadLimit:
            return "the entries read before it already hold 64 MiB, as much as one archive may give";
    }
    return "unknown error";
}

namespace {

// The header of a packed stream that must give `size` bytes; `blockSize`
// holds its block size when it is sound.
ArchiveError checkPackedHeader(std::span<const std::uint8_t> stream, std::uint64_t size, std::uint64_t& blockSize) {
    if (stream.size() < kPackedHeaderSize || !startsWith(stream, kPackedSignature)) return ArchiveError::NotPacked;
    if (getU64le(stream.data() + 8) != size) return ArchiveError::SizeMismatch;
    if (size > kMaxArchiveEntrySize) return ArchiveError::EntryTooLarge;
    blockSize = getU64le(stream.data() + 16);
    // A block size of 0 would give blocks of no bytes, and decodeInto would never advance. Content
    // of 0 bytes has no blocks, so 0 is accepted there. A block size above `size` is fine and
    // means a single block.
    if (blockSize == 0 && size > 0) return ArchiveError::BadBlockSize;
    return ArchiveError::None;
}

// A packed stream's content produced from its start, block after block, each
// block as far as it is needed.
class PackedStreamReader {
public:
    PackedStreamReader(std::span<const std::uint8_t> blocks, std::uint64_t size, std::uint64_t blockSize)
        : input_(blocks), size_(static_cast<std::size_t>(size)), blockSize_(blockSize) {}

    // Decodes on until `content` (the content's first bytes, those produced
    // before included) is full.
    ArchiveError decodeInto(std::span<std::uint8_t> content) {
        // `content` may not be longer than size_: past the last block the next length would be 0
        // and the loop could not advance.
        while (produced_ < content.size()) {
            if (!block_) {
                // The last block takes what is left: 10000 bytes in blocks of 4096 are 4096, 4096
                // and 1808.
                blockLength_ = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - blockStart_, blockSize_));
                block_.emplace(input_, blockLength_);
            }
            // The span handed on begins at the block's own start, not at produced_, since
            // BlockDecoder wants its earlier output in front of the new bytes. With blocks of 4096
            // and 4096 bytes produced, a `content` of 5000 gives the second block 904 bytes; a
            // later call with 10000 gives the same decoder all 4096.
            const std::size_t until = std::min(content.size(), blockStart_ + blockLength_);
            if (!block_->decodeInto(content.subspan(blockStart_, until - blockStart_))) return ArchiveError::BadBlock;
            produced_ = until;
            if (block_->finished()) {
                // Only a finished block knows its compressed length, and the next block begins
                // right after it, so blocks can be decoded only in order.
                input_ = input_.subspan(block_->consumed());
                blockStart_ += blockLength_;
                block_.reset();
            }
        }
        return ArchiveError::None;
    }

private:
    std::span<const std::uint8_t> input_;  // from the current block on
    std::size_t size_;
    std::uint64_t blockSize_;
    std::size_t produced_ = 0;
    std::size_t blockStart_ = 0;
    std::size_t blockLength_ = 0;
    std::optional<brieflz::BlockDecoder> block_;
};

// The first piece of a content read for its beginning: language files carry
// their descriptor in their first lines.
constexpr std::size_t kFirstPiece = 4096;

}  // namespace

ArchiveError decodePackedStream(std::span<const std::uint8_t> stream, std::uint64_t size,
                                std::vector<std::uint8_t>& content) {
    content.clear();
    std::uint64_t blockSize = 0;
    if (const ArchiveError error = checkPackedHeader(stream, size, blockSize); error != ArchiveError::None) {
        return error;
    }
    content.resize(static_cast<std::size_t>(size));
    if (PackedStreamReader(stream.subspan(kPackedHeaderSize), size, blockSize).decodeInto(content) != ArchiveError::None) {
        content.clear();
        return ArchiveError::BadBlock;
    }
    return ArchiveError::None;
}

bool LanguageArchive::open(const std::filesystem::path& path) {
    // An earlier archive is dropped first, so a failed open leaves neither file nor list behind
    // and open_ stays false.
    close();
    openReason_.clear();
    file_.emplace();
    if (file_->open(path) != FileError::None) {
        openError_ = ArchiveError::CannotOpen;
        openReason_ = file_->reason();
        file_.reset();
        return false;
    }
    std::array<std::uint8_t, kArchiveSignatureSize> signature{};
    if (file_->size() < signature.size() || !file_->readAt(0, signature)) {
        openError_ = ArchiveError::NotAnArchive;
        file_.reset();
        return false;
    }
    if (signature == kCurrentSignature) {
        layout_ = Layout::Current;
    } else if (signature == kOlderSignature) {
        layout_ = Layout::Older;
    } else {
        openError_ = ArchiveError::NotAnArchive;
        file_.reset();
        return false;
    }
    openError_ = ArchiveError::None;
    open_ = true;
    return true;
}

void LanguageArchive::close() {
    file_.reset();  // releases the file
    open_ = false;
    listRead_ = false;
    listDamaged_ = false;
    producedBytes_ = 0;
    entries_.clear();
    names_.clear();
}

void LanguageArchive::readList() {
    // The flag is set before the walk, so a damaged list is not walked again on each call. While
    // no archive is open the list stays empty, and the extracting calls fail their index check
    // before they touch file_.
    if (listRead_ || !open_) return;
    listRead_ = true;
    const std::uint64_t fileSize = file_->size();
    const std::size_t fixedSize = layout_ == Layout::Current ? kEntryFixedSize : kOlderEntryFixedSize;
    // Sized for the longer layout; the current one fills only the first 18 bytes. The three
    // numbers sit at offsets 0, 8 and 16 in both, so the older layout's last 6 bytes are read and
    // not used.
    std::array<std::uint8_t, kOlderEntryFixedSize> fixed{};
    std::uint64_t at = kArchiveSignatureSize;
    // Every step keeps at ≤ fileSize, so the subtractions below cannot wrap.
    while (fileSize - at >= fixedSize) {
        if (!file_->readAt(at, std::span(fixed).first(fixedSize))) {
            listDamaged_ = true;
            return;
        }
        // Read as signed: 0xFFFF is −1 and counts as damage, not as a name of 65535 bytes.
        const std::int16_t nameLength = static_cast<std::int16_t>(getU16le(fixed.data() + 16));
        // In the current layout the first fixed part is at 4, so a 5-byte name starts at 22, its
        // data at 27, and with 100 stored bytes the next entry is at 127.
        at += fixedSize;
        if (nameLength < 0 || static_cast<std::uint64_t>(nameLength) > fileSize - at) {
            listDamaged_ = true;
            return;
        }
        Entry entry;
        entry.size = getU64le(fixed.data());
        entry.storedSize = getU64le(fixed.data() + 8);
        entry.name.resize(static_cast<std::size_t>(nameLength));
        if (!file_->readAt(at, std::span(reinterpret_cast<std::uint8_t*>(entry.name.data()), entry.name.size()))) {
            listDamaged_ = true;
            return;
        }
        at += static_cast<std::uint64_t>(nameLength);
        entry.dataOffset = at;
        const bool dataComplete = entry.storedSize <= fileSize - at;
        // names_ and entries_ grow together, so one index serves both.
        names_.push_back(utf8ToUtf16(entry.name));
        entries_.push_back(std::move(entry));
        // An entry whose data runs past the end is listed (its name is whole)
        // but cannot be extracted, and nothing can follow it.
        if (!dataComplete) {
            listDamaged_ = true;
            return;
        }
        at += entries_.back().storedSize;
    }
}

const std::vector<std::u16string>& LanguageArchive::entryNames() {
    readList();
    return names_;
}

const std::vector<LanguageArchive::Entry>& LanguageArchive::entries() {
    readList();
    return entries_;
}

bool LanguageArchive::listDamaged() {
    readList();
    return listDamaged_;
}

ArchiveError LanguageArchive::checkEntrySizes(const Entry& entry) const {
    // Checked before anything is allocated: a lying header must not cost memory.
    if (entry.size > kMaxArchiveEntrySize || entry.storedSize > kMaxArchiveEntrySize) {
        return ArchiveError::EntryTooLarge;
    }
    if (entry.storedSize > file_->size() - entry.dataOffset) return ArchiveError::EntryTruncated;
    return ArchiveError::None;
}

ArchiveError LanguageArchive::checkEntry(std::size_t index) {
    readList();
    if (index >= entries_.size()) return ArchiveError::NoSuchEntry;
    const Entry& entry = entries_[index];
    if (const ArchiveError error = checkEntrySizes(entry); error != ArchiveError::None) return error;
    if (entry.isStored()) return ArchiveError::None;
    std::array<std::uint8_t, kPackedHeaderSize> header{};
    // Only the entry's own bytes are read: with 10 stored bytes the header is cut to 10 and gives
    // NotPacked, and the next entry's head is not taken for part of it. Nothing is charged to
    // producedBytes_.
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(entry.storedSize, header.size()));
    if (!file_->readAt(entry.dataOffset, std::span(header).first(length))) return ArchiveError::CannotRead;
    std::uint64_t blockSize = 0;
    return checkPackedHeader(std::span(header).first(length), entry.size, blockSize);
}

ArchiveError LanguageArchive::extractEntry(std::size_t index, std::vector<std::uint8_t>& content) {
    content.clear();
    readList();
    if (index >= entries_.size()) return ArchiveError::NoSuchEntry;
    const Entry& entry = entries_[index];
    if (const ArchiveError error = checkEntrySizes(entry); error != ArchiveError::None) return error;
    // producedBytes_ never goes above the limit, because each addition is first checked against
    // what remains, so this cannot wrap. With 60 MiB produced, an entry of 4 MiB still passes and
    // one of 5 MiB is refused.
    if (entry.size > kMaxArchiveReadBytes - producedBytes_) return ArchiveError::ReadLimit;

    std::vector<std::uint8_t> data(static_cast<std::size_t>(entry.storedSize));
    if (!file_->readAt(entry.dataOffset, data)) return ArchiveError::CannotRead;
    // Charged before decoding, so a packed entry that turns out damaged counts in full, and
    // extracting the same entry again counts again.
    producedBytes_ += entry.size;
    if (entry.isStored()) {
        content = std::move(data);  // even when it happens to begin with "1zlb"
        return ArchiveError::None;
    }
    return decodePackedStream(data, entry.size, content);
}

ArchiveError LanguageArchive::extractEntryBeginning(std::size_t index, const SettledLength& settled,
                                                    std::vector<std::uint8_t>& content) {
    content.clear();
    readList();
    if (index >= entries_.size()) return ArchiveError::NoSuchEntry;
    const Entry& entry = entries_[index];
    if (const ArchiveError error = checkEntrySizes(entry); error != ArchiveError::None) return error;

    // Packed data are taken whole (they are no larger than the file); stored
    // content is read piece by piece.
    std::vector<std::uint8_t> data;
    std::optional<PackedStreamReader> packed;
    if (!entry.isStored()) {
        data.resize(static_cast<std::size_t>(entry.storedSize));
        if (!file_->readAt(entry.dataOffset, data)) return ArchiveError::CannotRead;
        std::uint64_t blockSize = 0;
        if (const ArchiveError error = checkPackedHeader(data, entry.size, blockSize); error != ArchiveError::None) {
            return error;
        }
        packed.emplace(std::span(data).subspan(kPackedHeaderSize), entry.size, blockSize);
    }

    const auto size = static_cast<std::size_t>(entry.size);
    std::size_t piece = kFirstPiece;
    for (;;) {
        const std::size_t produced = content.size();
        // Asked first with no bytes at all, then after each piece. The length given is capped at
        // what has been produced, so content is only cut here, never padded with zeros.
        if (const auto length = settled(content)) {
            content.resize(std::min(*length, produced));
            return ArchiveError::None;
        }
        // Tested before the limit, so an entry that is empty or has just been completed succeeds
        // even when nothing is left to spend.
        if (produced == size) return ArchiveError::None;
        const std::uint64_t allowed = kMaxArchiveReadBytes - producedBytes_;
        if (allowed == 0) {
            content.clear();
            return ArchiveError::ReadLimit;
        }
        // An entry of 20000 bytes grows to 4096, 12288 and 20000 as the piece doubles from 4096 to
        // 8192 and 16384. If only 2000 bytes of the limit are left, the target is 2000 more
        // instead; `settled` sees those too, and only then comes ReadLimit.
        const std::size_t target = static_cast<std::size_t>(
            std::min<std::uint64_t>({size, std::uint64_t{produced} + piece, std::uint64_t{produced} + allowed}));
        content.resize(target);
        ArchiveError error = ArchiveError::None;
        if (packed) {
            error = packed->decodeInto(content);
        } else if (!file_->readAt(entry.dataOffset + produced, std::span(content).subspan(produced))) {
            error = ArchiveError::CannotRead;
        }
        if (error != ArchiveError::None) {
            content.clear();
            return error;
        }
        // The whole piece is charged, even if `settled` then keeps less of it; a piece that failed
        // is not.
        producedBytes_ += target - produced;
        piece *= 2;
    }
}

// Every failure becomes nothing, ReadLimit included; extractEntry tells them apart. Among equal
// names the first decides, so if it is damaged a later one is not tried.
std::optional<std::vector<std::uint8_t>> LanguageArchive::extract(std::u16string_view name) {
    readList();
    const std::string wanted = utf16ToUtf8(name);
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == wanted; });
    if (found == entries_.end()) return std::nullopt;
    std::vector<std::uint8_t> content;
    if (extractEntry(static_cast<std::size_t>(found - entries_.begin()), content) != ArchiveError::None) {
        return std::nullopt;
    }
    return content;
}

}  // namespace pivora
