// The language archive as the catalogue and the `lang` commands read it:
// opening, the entry list, and extracting every entry. Every packed entry is
// decoded a second time by the plain reading of the format below, which must
// agree with the fast decoder, and every content that came out is packed
// again as `lang pack` packs it and must read back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/byte_order.h"
#include "fuzz_support.h"
#include "localization/language_archive.h"
#include "localization/language_archive_writer.h"

using namespace pivora;

namespace {

constexpr std::size_t kRepackedMaxSize = std::size_t{1} << 20;

// One block, a bit and a byte at a time, as the format describes it.
std::optional<std::size_t> plainDecodeBlock(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    if (out.empty()) return 0;
    std::size_t at = 0, produced = 0;
    std::uint32_t tag = 0;
    int bitsLeft = 0;
    auto bit = [&]() -> int {
        if (bitsLeft == 0) {
            if (in.size() - at < 2) return -1;
            tag = getU16le(in.data() + at);
            at += 2;
            bitsLeft = 16;
        }
        --bitsLeft;
        const int b = static_cast<int>(tag >> 15 & 1);
        tag = tag << 1 & 0xFFFF;
        return b;
    };
    auto gamma = [&](std::uint64_t& value) {
        value = 1;
        for (int i = 0; i < 32; ++i) {
            const int b = bit();
            if (b < 0) return false;
            value = value * 2 + static_cast<unsigned>(b);
            const int more = bit();
            if (more < 0) return false;
            if (more == 0) return true;
        }
        return false;
    };
    if (in.empty()) return std::nullopt;
    out[produced++] = in[at++];
    while (produced < out.size()) {
        const int kind = bit();
        if (kind < 0) return std::nullopt;
        if (kind == 0) {
            if (at == in.size()) return std::nullopt;
            out[produced++] = in[at++];
            continue;
        }
        std::uint64_t length = 0, high = 0;
        if (!gamma(length) || !gamma(high) || at == in.size()) return std::nullopt;
        length += 2;
        const std::uint64_t offset = (high - 2) * 256 + in[at++] + 1;
        if (offset > produced || length > out.size() - produced) return std::nullopt;
        for (std::uint64_t i = 0; i < length; ++i, ++produced) out[produced] = out[produced - offset];
    }
    return at;
}

// The packed stream's header and blocks; nothing when any part fails.
std::optional<std::vector<std::uint8_t>> plainDecodeStream(std::span<const std::uint8_t> stream, std::uint64_t size) {
    if (stream.size() < kPackedHeaderSize || stream[0] != '1' || stream[1] != 'z' || stream[2] != 'l' ||
        stream[3] != 'b' || getU64le(stream.data() + 8) != size || size > kMaxArchiveEntrySize) {
        return std::nullopt;
    }
    const std::uint64_t blockSize = getU64le(stream.data() + 16);
    if (blockSize == 0 && size > 0) return std::nullopt;
    std::vector<std::uint8_t> content(static_cast<std::size_t>(size));
    std::span<const std::uint8_t> input = stream.subspan(kPackedHeaderSize);
    for (std::size_t produced = 0; produced < content.size();) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(content.size() - produced, blockSize));
        const auto consumed = plainDecodeBlock(input, std::span(content).subspan(produced, n));
        if (!consumed) return std::nullopt;
        input = input.subspan(*consumed);
        produced += n;
    }
    return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = fuzz::scratchFolder() / "Pivora Builder.languages";
    fuzz::writeScratchFile(path, std::span(data, size));

    LanguageArchive archive;
    if (!archive.open(path)) {
        FUZZ_CHECK(archive.openError() == ArchiveError::NotAnArchive);
        return 0;
    }
    const auto& names = archive.entryNames();
    const auto& entries = archive.entries();
    FUZZ_CHECK(names.size() == entries.size());
    archive.listDamaged();

    std::vector<std::uint8_t> content;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LanguageArchive::Entry& entry = entries[i];
        FUZZ_CHECK(entry.dataOffset <= size);
        const ArchiveError error = archive.extractEntry(i, content);
        if (error == ArchiveError::None) {
            FUZZ_CHECK(content.size() == entry.size);
            FUZZ_CHECK(entry.dataOffset + entry.storedSize <= size);
            // Packed again, in blocks of a size the input chooses, it reads back the same
            // (language-file sizes only: packing is far slower than unpacking).
            const std::uint64_t blockSize = 1 + (entry.size + i) % 4096;
            std::vector<std::uint8_t> again;
            const std::vector<std::uint8_t> packed =
                content.size() <= kRepackedMaxSize ? entryData(content, blockSize) : content;
            if (packed.size() == content.size()) {
                FUZZ_CHECK(packed == content);
            } else {
                FUZZ_CHECK(packed.size() < content.size());
                FUZZ_CHECK(decodePackedStream(packed, content.size(), again) == ArchiveError::None);
                FUZZ_CHECK(again == content);
            }
        } else {
            FUZZ_CHECK(content.empty());
        }
        // An entry past the archive's read limit is refused whatever its data
        // are, so only the others can be held to a plain reading.
        if (!entry.isStored() && error != ArchiveError::ReadLimit && entry.size <= kMaxArchiveEntrySize &&
            entry.storedSize <= kMaxArchiveEntrySize && entry.storedSize <= size - entry.dataOffset) {
            const auto plain = plainDecodeStream(std::span(data + entry.dataOffset, entry.storedSize), entry.size);
            FUZZ_CHECK(plain.has_value() == (error == ArchiveError::None));
            if (plain) FUZZ_CHECK(*plain == content);
        }
    }
    FUZZ_CHECK(archive.extractEntry(entries.size(), content) == ArchiveError::NoSuchEntry);
    // By name: the first entry of that name.
    if (!names.empty()) archive.extract(names.front());
    archive.close();
    return 0;
}
