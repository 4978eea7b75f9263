/*
 * Builds a language archive in the current layout, either whole in memory or entry by entry into a
 * file. Both ways use checkEntry for the limits, entryData for the stored bytes and entryHead for
 * what precedes them, so they lay out an entry alike. LanguageArchiveWriter needs create, then the
 * add calls, then commit; the first failure is kept in error_, abandons the file and is returned
 * by later add and commit calls until create starts anew.
 */
#include "localization/language_archive_writer.h"

#include <algorithm>
#include <array>

#include "core/byte_order.h"
#include "core/text.h"
#include "localization/brieflz.h"
#include "localization/language_archive.h"
#include "platform/files.h"

namespace pivora {

namespace {

constexpr std::size_t kMaxNameLength = 32767;  // nameLength is read as a signed 16-bit number

void putBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A block size of 0 would keep entryData's loop from advancing; the upper bound is the most
// compressBlock takes.
bool validBlockSize(std::uint64_t blockSize) { return blockSize >= 1 && blockSize <= brieflz::kMaxBlockContent; }

constexpr std::array<std::uint8_t, 4> kSignature{'2', 'z', 'l', 'p'};

ArchiveWriteError checkEntry(const std::string& name, std::size_t contentSize) {
    // The name is measured in UTF-8 bytes, as it is stored: 20000 letters "é" make 40000 bytes and
    // are refused, since the reader would take that length as negative.
    if (name.size() > kMaxNameLength) return ArchiveWriteError::NameTooLong;
    if (contentSize > kMaxArchiveEntrySize) return ArchiveWriteError::EntryTooLarge;
    return ArchiveWriteError::None;
}

// An entry's fixed part and name; its data follow.
std::vector<std::uint8_t> entryHead(const std::string& name, std::size_t size, std::size_t storedSize) {
    std::vector<std::uint8_t> head;
    head.reserve(kEntryFixedSize + name.size());
    putU64le(head, size);
    putU64le(head, storedSize);
    putU16le(head, static_cast<std::uint16_t>(name.size()));
    putBytes(head, std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
    return head;
}

}  // namespace

std::string_view archiveWriteErrorMessage(ArchiveWriteError error) {
    switch (error) {
        case ArchiveWriteError::None: return "no error";
        case ArchiveWriteError::BadBlockSize: return "the block size must be at least 1 and at most 1073741824";
        case ArchiveWriteError::NameTooLong: return "an entry name is longer than 32767 bytes";
        case ArchiveWriteError::EntryTooLarge: return "an entry is larger than 64 MiB";
        case ArchiveWriteError::CannotCreate: return "cannot be created";
        case ArchiveWriteError::CannotWrite: return "cannot be written";
    }
    return "unknown error";
}

std::vector<std::uint8_t> entryData(std::span<const std::uint8_t> content, std::uint64_t blockSize) {
    if (content.empty() || !validBlockSize(blockSize)) return {content.begin(), content.end()};
    std::vector<std::uint8_t> packed;
    packed.reserve(kPackedHeaderSize + content.size() / 2);
    putBytes(packed, std::array<std::uint8_t, 4>{'1', 'z', 'l', 'b'});
    putBytes(packed, std::array<std::uint8_t, 4>{0, 0, 0, 0});
    putU64le(packed, content.size());
    putU64le(packed, blockSize);
    for (std::size_t at = 0; at < content.size(); at += static_cast<std::size_t>(blockSize)) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(content.size() - at, blockSize));
        brieflz::compressBlock(content.subspan(at, n), packed);
        // Stored plain once compression can no longer win.
        if (packed.size() >= content.size()) return {content.begin(), content.end()};
    }
    return packed;
}

ArchiveWriteError encodeLanguageArchive(std::span<const ArchiveEntryContent> entries, std::uint64_t blockSize,
                                        std::vector<std::uint8_t>& archive) {
    archive.clear();
    if (!validBlockSize(blockSize)) return ArchiveWriteError::BadBlockSize;
    archive.assign(kSignature.begin(), kSignature.end());
    for (const ArchiveEntryContent& entry : entries) {
        const std::string name = utf16ToUtf8(entry.name);
        // Only None means `archive` is whole: after a refused entry it still holds the signature
        // and the entries before that one.
        if (const ArchiveWriteError error = checkEntry(name, entry.content.size()); error != ArchiveWriteError::None) {
            return error;
        }
        const std::vector<std::uint8_t> data = entryData(entry.content, blockSize);
        putBytes(archive, entryHead(name, entry.content.size(), data.size()));
        putBytes(archive, data);
    }
    return ArchiveWriteError::None;
}

ArchiveWriteError LanguageArchiveWriter::fail(ArchiveWriteError error) {
    error_ = error;
    file_.abandon();
    return error;
}

ArchiveWriteError LanguageArchiveWriter::create(const std::filesystem::path& path, std::uint64_t blockSize) {
    // Any file in progress is given up first, whatever the outcome, so one writer can be used
    // again after a failure or a commit.
    file_.abandon();
    if (!validBlockSize(blockSize)) return fail(ArchiveWriteError::BadBlockSize);
    blockSize_ = blockSize;
    if (file_.create(path) != FileError::None) return fail(ArchiveWriteError::CannotCreate);
    error_ = ArchiveWriteError::None;
    if (!file_.write(kSignature)) return fail(ArchiveWriteError::CannotWrite);
    return error_;
}

ArchiveWriteError LanguageArchiveWriter::add(std::u16string_view name, std::span<const std::uint8_t> content) {
    if (error_ != ArchiveWriteError::None) return error_;
    const std::string utf8 = utf16ToUtf8(name);
    if (const ArchiveWriteError error = checkEntry(utf8, content.size()); error != ArchiveWriteError::None) {
        return fail(error);
    }
    // Compressed before anything is written, because the head in front of the data carries their
    // stored length.
    const std::vector<std::uint8_t> data = entryData(content, blockSize_);
    if (!file_.write(entryHead(utf8, content.size(), data.size())) || !file_.write(data)) {
        return fail(ArchiveWriteError::CannotWrite);
    }
    return ArchiveWriteError::None;
}

ArchiveWriteError LanguageArchiveWriter::commit() {
    if (error_ != ArchiveWriteError::None) return error_;
    if (file_.commit() != FileError::None) return fail(ArchiveWriteError::CannotWrite);
    // This call still returns None, but later add or commit calls return CannotWrite until create
    // sets error_ again.
    error_ = ArchiveWriteError::CannotWrite;  // a committed writer takes nothing more
    return ArchiveWriteError::None;
}

// `*reason` is set only once a writer has been tried; a bad block size or entry leaves it as it
// was.
ArchiveWriteError writeLanguageArchive(const std::filesystem::path& path, std::span<const ArchiveEntryContent> entries,
                                       std::uint64_t blockSize, std::string* reason) {
    // Every entry is checked before any file is made, as when encoding.
    if (!validBlockSize(blockSize)) return ArchiveWriteError::BadBlockSize;
    for (const ArchiveEntryContent& entry : entries) {
        if (const ArchiveWriteError error = checkEntry(utf16ToUtf8(entry.name), entry.content.size());
            error != ArchiveWriteError::None) {
            return error;
        }
    }
    LanguageArchiveWriter writer;
    ArchiveWriteError error = writer.create(path, blockSize);
    // Stops at the first failure, when fail has already abandoned the file, so commit is reached
    // only with all entries written.
    for (std::size_t i = 0; i < entries.size() && error == ArchiveWriteError::None; ++i) {
        error = writer.add(entries[i].name, entries[i].content);
    }
    if (error == ArchiveWriteError::None) error = writer.commit();
    if (reason != nullptr) *reason = writer.reason();
    return error;
}

}  // namespace pivora
