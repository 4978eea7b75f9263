#include "localization/language_archive.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "localization/brieflz.h"
#include "platform/byte_order.h"
#include "platform/text.h"

namespace pivora {

namespace {

constexpr std::array<std::uint8_t, 4> kCurrentSignature{'2', 'z', 'l', 'p'};
constexpr std::array<std::uint8_t, 4> kOlderSignature{'1', 'z', 'l', 'p'};
constexpr std::array<std::uint8_t, 4> kPackedSignature{'1', 'z', 'l', 'b'};

bool startsWith(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, 4>& signature) {
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

}  // namespace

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
    }
    return "unknown error";
}

ArchiveError decodePackedStream(std::span<const std::uint8_t> stream, std::uint64_t size,
                                std::vector<std::uint8_t>& content) {
    content.clear();
    if (stream.size() < kPackedHeaderSize || !startsWith(stream, kPackedSignature)) return ArchiveError::NotPacked;
    if (getU64le(stream.data() + 8) != size) return ArchiveError::SizeMismatch;
    if (size > kMaxArchiveEntrySize) return ArchiveError::EntryTooLarge;
    const std::uint64_t blockSize = getU64le(stream.data() + 16);
    if (blockSize == 0 && size > 0) return ArchiveError::BadBlockSize;

    content.resize(static_cast<std::size_t>(size));
    std::size_t produced = 0;
    std::span<const std::uint8_t> input = stream.subspan(kPackedHeaderSize);
    while (produced < content.size()) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(content.size() - produced, blockSize));
        const auto consumed = brieflz::decodeBlock(input, std::span(content).subspan(produced, n));
        if (!consumed) {
            content.clear();
            return ArchiveError::BadBlock;
        }
        input = input.subspan(*consumed);
        produced += n;
    }
    return ArchiveError::None;
}

bool LanguageArchive::open(const std::filesystem::path& path) {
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
    entries_.clear();
    names_.clear();
}

void LanguageArchive::readList() {
    if (listRead_ || !open_) return;
    listRead_ = true;
    const std::uint64_t fileSize = file_->size();
    const std::size_t fixedSize = layout_ == Layout::Current ? kEntryFixedSize : kOlderEntryFixedSize;
    std::array<std::uint8_t, kOlderEntryFixedSize> fixed{};
    std::uint64_t at = kArchiveSignatureSize;
    // Every step keeps at ≤ fileSize, so the subtractions below cannot wrap.
    while (fileSize - at >= fixedSize) {
        if (!file_->readAt(at, std::span(fixed).first(fixedSize))) {
            listDamaged_ = true;
            return;
        }
        const std::int16_t nameLength = static_cast<std::int16_t>(getU16le(fixed.data() + 16));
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

ArchiveError LanguageArchive::extractEntry(std::size_t index, std::vector<std::uint8_t>& content) {
    content.clear();
    readList();
    if (index >= entries_.size()) return ArchiveError::NoSuchEntry;
    const Entry& entry = entries_[index];
    // Checked before anything is allocated: a lying header must not cost memory.
    if (entry.size > kMaxArchiveEntrySize || entry.storedSize > kMaxArchiveEntrySize) {
        return ArchiveError::EntryTooLarge;
    }
    if (entry.storedSize > file_->size() - entry.dataOffset) return ArchiveError::EntryTruncated;

    std::vector<std::uint8_t> data(static_cast<std::size_t>(entry.storedSize));
    if (!file_->readAt(entry.dataOffset, data)) return ArchiveError::CannotRead;
    if (entry.isStored()) {
        content = std::move(data);  // even when it happens to begin with "1zlb"
        return ArchiveError::None;
    }
    return decodePackedStream(data, entry.size, content);
}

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
