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

bool validBlockSize(std::uint64_t blockSize) { return blockSize >= 1 && blockSize <= brieflz::kMaxBlockContent; }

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
    archive = {'2', 'z', 'l', 'p'};
    for (const ArchiveEntryContent& entry : entries) {
        const std::string name = utf16ToUtf8(entry.name);
        if (name.size() > kMaxNameLength) return ArchiveWriteError::NameTooLong;
        if (entry.content.size() > kMaxArchiveEntrySize) return ArchiveWriteError::EntryTooLarge;
        const std::vector<std::uint8_t> data = entryData(entry.content, blockSize);
        putU64le(archive, entry.content.size());
        putU64le(archive, data.size());
        putU16le(archive, static_cast<std::uint16_t>(name.size()));
        putBytes(archive, std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
        putBytes(archive, data);
    }
    return ArchiveWriteError::None;
}

ArchiveWriteError writeLanguageArchive(const std::filesystem::path& path, std::span<const ArchiveEntryContent> entries,
                                       std::uint64_t blockSize, std::string* reason) {
    std::vector<std::uint8_t> archive;
    if (const ArchiveWriteError error = encodeLanguageArchive(entries, blockSize, archive);
        error != ArchiveWriteError::None) {
        return error;
    }
    switch (replaceFileContent(path, archive, reason)) {
        case FileError::None: return ArchiveWriteError::None;
        case FileError::CannotCreate: return ArchiveWriteError::CannotCreate;
        default: return ArchiveWriteError::CannotWrite;
    }
}

}  // namespace pivora
