#pragma once
// Bytes, contents and hand-built archives for the archive tests.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "localization/brieflz.h"
#include "tests/support/files.h"

namespace pivora::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline void appendBytes(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

inline void putU16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void putU64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i) & 0xFF));
}

inline Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(random() & 0xFF);
    return out;
}

// Text shaped like a language file: keys and phrases that recur, with
// changing numbers, so it compresses as the real ones do.
inline Bytes languageLikeText(std::size_t lines, unsigned seed) {
    static const char* const words[] = {"picture", "pack", "build", "comment", "title", "author", "quality",
                                        "the",     "a",    "of",    "is",      "cannot", "be",     "saved"};
    std::mt19937 random(seed);
    std::string text = "\xEF\xBB\xBF[LANGUAGE FILE]\r\ntLangFileNAME = Test\r\n";
    for (std::size_t i = 0; i < lines; ++i) {
        text += "tMain" + std::to_string(random() % 500) + " =";
        for (unsigned w = 0; w < 3 + random() % 6; ++w) text += std::string(" ") + words[random() % std::size(words)];
        text += "\r\n";
    }
    return bytesOf(text);
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using testing::fileBytes;

// One entry of a hand-built archive, fields written exactly as given.
struct RawEntry {
    std::uint64_t size;
    std::uint64_t storedSize;
    std::int16_t nameLength;
    std::string name;
    Bytes data;
};

inline RawEntry storedEntry(std::string name, const Bytes& content) {
    return {content.size(), content.size(), static_cast<std::int16_t>(name.size()), std::move(name), content};
}

// "2zlp" entries with 18-byte fixed parts, or "1zlp" ones with 24 (6 bytes of filler).
inline Bytes rawArchive(const std::vector<RawEntry>& entries, bool olderLayout = false) {
    Bytes out = bytesOf(olderLayout ? "1zlp" : "2zlp");
    for (const RawEntry& e : entries) {
        putU64(out, e.size);
        putU64(out, e.storedSize);
        putU16(out, static_cast<std::uint16_t>(e.nameLength));
        if (olderLayout) appendBytes(out, Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x55, 0xAA});
        out.insert(out.end(), e.name.begin(), e.name.end());
        appendBytes(out, e.data);
    }
    return out;
}

// A "1zlb" packed stream around blocks given as bytes.
inline Bytes packedStream(std::uint64_t size, std::uint64_t blockSize, const Bytes& blocks,
                          std::string_view signature = "1zlb") {
    Bytes out = bytesOf(signature);
    appendBytes(out, Bytes{0x12, 0x34, 0x56, 0x78});  // reserved: ignored
    putU64(out, size);
    putU64(out, blockSize);
    appendBytes(out, blocks);
    return out;
}

// A packed stream of `blocks` blocks of `blockSize` bytes: `head` and then
// `fill` bytes up to the block's end in the first, `fill` alone in the rest.
// Each block compresses to a few bytes, so megabytes of content take almost
// nothing on disk, as in a decompression bomb.
inline Bytes repeatedBlockStream(const Bytes& head, std::uint8_t fill, std::size_t blockSize, std::size_t blocks) {
    Bytes first = head;
    first.resize(blockSize, fill);
    Bytes compressed;
    brieflz::compressBlock(first, compressed);
    if (blocks > 1) {
        Bytes rest;
        brieflz::compressBlock(Bytes(blockSize, fill), rest);
        for (std::size_t i = 1; i < blocks; ++i) appendBytes(compressed, rest);
    }
    return packedStream(std::uint64_t{blockSize} * blocks, blockSize, compressed);
}

inline RawEntry packedEntry(std::string name, std::uint64_t size, const Bytes& stream) {
    return {size, stream.size(), static_cast<std::int16_t>(name.size()), std::move(name), stream};
}

}  // namespace pivora::test
