// Writes the seed corpora of the fuzz targets into tests/fuzz/<reader>/:
// small pictures of every kind the decoders take, pictures that claim
// 3840 x 2160 in a header alone, the BMP kinds either BMP way reads, archives, language and preference files,
// packs and manifests. Run once after a change of the fixtures:
//   out-fuzz/fuzz/make_fuzz_seeds tests/fuzz
// Files already there (regressions among them) are left alone.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_order.h"
#include "localization/language_archive_writer.h"
#include "pack/pack_file.h"
#include "pack/pack_project.h"
#include "tests/support/picture_files.h"

using namespace pivora;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The corpus folder from the command line. main sets it before the first group of seeds runs,
// because seed() builds each path from it.
fs::path g_root;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Writes the bytes under g_root, in the reader's folder, which is made when it is not there. A
// file of the same name is emptied and written anew, so a second run replaces its own seeds; files
// without the "seed-" prefix are not touched.
void seed(const std::string& reader, const std::string& name, const Bytes& bytes) {
    const fs::path folder = g_root / reader;
    fs::create_directories(folder);
    const fs::path path = folder / ("seed-" + name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// For targets that read their first input byte as a choice and the rest as the file, as
// fuzz_preferences does with its code pages.
Bytes prefixed(std::uint8_t first, const Bytes& rest) {
    Bytes out{first};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Sample i is i * 37 % 251, so the run goes 0, 37, 74, 111, 148, 185, 222, 8 and starts again only
// after 251 samples, since 251 is prime. The size is multiplied as int, so the dimensions must
// stay small. Callers that need a number of plain bytes, such as packed rows or a palette, pass 1
// for a dimension they do not use.
Bytes gradient(int width, int height, int channels) {
    Bytes samples(static_cast<std::size_t>(width * height * channels));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 37 % 251);
    return samples;
}

// Both rules for a picture that decodes; a header alone that claims the pack
// size, cut after its first `keep` bytes.
void pictureSeeds(const std::string& name, const Bytes& file, std::size_t keep) {
    seed("picture", name, prefixed(0, file));
    Bytes claimed = testing::claimSize(file, 3840, 2160);
    // The min lets the resize only cut: a file shorter than keep stays as it is instead of growing
    // by zero bytes. A PNG's signature takes 8 bytes and its header chunk 25, so a keep of 64
    // leaves the claimed size in place.
    claimed.resize(std::min(claimed.size(), keep));
    seed("picture", name + "-3840x2160-header", prefixed(1, claimed));
}

// Each kind starts from a small fixture, with only the fields changed that make it that kind, and
// goes through pictureSeeds for its two forms. The seeds further down have one form only, so they
// call seed() themselves and add the choosing byte where the target reads one.
void pictures() {
    using testing::PngFixture;
    auto png = [](int colourType, int bitDepth, int channels, bool interlaced) {
        PngFixture f;
        f.width = 7;
        f.height = 5;
        f.colourType = colourType;
        f.bitDepth = bitDepth;
        f.interlaced = interlaced;
        // Rows are packed, so the bits are rounded up to whole bytes: 7 pixels of 1-bit grey take
        // (7 + 7) / 8 = 1 byte, 7 of 4-bit palette (28 + 7) / 8 = 4, and 7 of 16-bit RGB (336 + 7)
        // / 8 = 42.
        const int rowBytes = (f.width * channels * bitDepth + 7) / 8;
        f.rows = gradient(rowBytes, f.height, 1);
        return f;
    };
    pictureSeeds("rgb8.png", testing::writePng(png(2, 8, 3, false)), 64);
    pictureSeeds("rgba8-interlaced.png", testing::writePng(png(6, 8, 4, true)), 64);
    pictureSeeds("rgb16.png", testing::writePng(png(2, 16, 3, false)), 64);
    pictureSeeds("grey1.png", testing::writePng(png(0, 1, 1, false)), 64);
    pictureSeeds("grey-alpha8.png", testing::writePng(png(4, 8, 2, false)), 64);
    PngFixture palette = png(3, 4, 1, false);
    // Four-bit indices run from 0 to 15, so 16 entries of three bytes leave no index without a
    // colour. The transparency below covers the first three entries only; PNG takes the others as
    // opaque. With the signature and the header these chunks need 33 + 60 + 15 = 108 bytes, which
    // the 64 kept of the plain kinds would cut into.
    palette.palette = gradient(16, 1, 3);
    palette.transparency = {0, 128, 255};
    pictureSeeds("palette4-trns.png", testing::writePng(palette), 120);
    PngFixture greyKey = png(0, 8, 1, false);
    // For a grey picture PNG stores one 16-bit big-endian sample here, not a list of alphas: the
    // two bytes make level 7 the transparent one.
    greyKey.transparency = {0, 7};
    pictureSeeds("grey8-trns.png", testing::writePng(greyKey), 80);

    pictureSeeds("rgb.jpg", testing::writeJpeg(9, 6, 3, gradient(9, 6, 3)), 400);
    pictureSeeds("grey.jpg", testing::writeJpeg(9, 6, 1, gradient(9, 6, 1)), 300);
    pictureSeeds("progressive.jpg", testing::writeJpeg(9, 6, 3, gradient(9, 6, 3), 80, testing::JpegScans::Progressive), 400);
    pictureSeeds("cmyk.jpg", testing::writeJpeg(9, 6, 4, gradient(9, 6, 4)), 400);

    using testing::BmpFixture;
    BmpFixture bmp;
    bmp.width = 5;
    bmp.height = 3;
    bmp.pixels = gradient(5, 3, 3);
    // The BMP cuts are the 14 bytes of the file header plus the info header: 54 = 14 + 40, and
    // further down 138 = 14 + 124 and 122 = 14 + 108. No pixel byte is left after the cut.
    pictureSeeds("rgb24.bmp", testing::writeBmp(bmp), 54);
    BmpFixture topDown = bmp;
    topDown.topDown = true;
    topDown.infoSize = 124;
    pictureSeeds("rgb24-top-down-v5.bmp", testing::writeBmp(topDown), 138);
    BmpFixture alpha = bmp;
    alpha.bitsPerPixel = 32;
    alpha.infoSize = 108;
    alpha.bitFields = true;
    alpha.alphaMask = 0xFF000000;
    alpha.pixels = gradient(5, 3, 4);
    pictureSeeds("bgra32-bitfields-v4.bmp", testing::writeBmp(alpha), 122);
    BmpFixture indexed = bmp;
    indexed.bitsPerPixel = 8;
    // Every index is 1, because the palette has four entries and gradient values would run far
    // past them.
    indexed.pixels = Bytes(15, 1);
    indexed.palette = gradient(4, 1, 4);
    pictureSeeds("palette8.bmp", testing::writeBmp(indexed), 54);
    seed("picture", "not-a-picture", prefixed(0, bytesOf("GIF89a")));
    // The bounds of the work a picture may take: a JPEG of one scan more than
    // any picture may have, and text chunks, which are passed over uninflated
    // (before the header, where they are out of place, too).
    seed("picture", "scans-1001.jpg", prefixed(0, testing::writeJpegOfScans(8, 8, gradient(8, 8, 3), 1001)));
    const Bytes texts = testing::withTextChunks(testing::writePng(png(0, 8, 1, false)), 2, 100000);
    seed("picture", "grey-ztxt.png", prefixed(0, texts));
    // fuzz_png_paths reads its whole input as the file, so its seeds must not get a choosing byte
    // in front.
    seed("png_paths", "rgb-ztxt.png", testing::withTextChunks(testing::writePng(png(2, 8, 3, false)), 2, 100000));
    Bytes textFirst = texts;
    textFirst.erase(textFirst.begin() + 8, textFirst.begin() + 8 + 25);  // the header, at the end of the text chunks
    seed("png_paths", "ztxt-before-the-header.png", textFirst);
    // Bytes after the picture's end, which are never read.
    for (const auto& [name, file] : {std::pair<std::string, Bytes>{"bmp", testing::writeBmp(bmp)},
                                     {"png", testing::writePng(png(2, 8, 3, false))},
                                     {"jpg", testing::writeJpeg(9, 6, 3, gradient(9, 6, 3))}}) {
        Bytes padded = file;
        padded.resize(padded.size() + 300, 0x5A);
        seed("picture", "bytes-after-the-picture." + name, prefixed(0, padded));
    }
}

// The BMP ways' corpus: every kind the row copy takes (each row padding,
// both row orders, every header size, the 32-bit masks it knows) and the
// nearest kinds it leaves to stb_image.
void bmpPaths() {
    using testing::BmpFixture;
    const auto file = [](int bitsPerPixel, int infoSize, int width, int height) {
        BmpFixture f;
        f.width = width;
        f.height = height;
        f.bitsPerPixel = bitsPerPixel;
        f.infoSize = infoSize;
        // Whole bytes per pixel: 24 / 8 = 3 and 16 / 8 = 2. The lower bound of 1 keeps a depth
        // under 8 from asking for an empty buffer. Indexed pictures replace these samples
        // afterwards.
        f.pixels = gradient(width, height, std::max(bitsPerPixel / 8, 1));
        return f;
    };
    // BMP rows are filled up to a multiple of four bytes. Widths 1 to 4 give rows of 3, 6, 9 and
    // 12 bytes, and so 1, 2, 3 and 0 bytes of padding.
    for (const int width : {1, 2, 3, 4}) seed("bmp_paths", "bgr24-width" + std::to_string(width) + ".bmp", testing::writeBmp(file(24, 40, width, 3)));
    for (const int infoSize : {12, 56, 108}) {
        seed("bmp_paths", "bgr24-header" + std::to_string(infoSize) + ".bmp", testing::writeBmp(file(24, infoSize, 5, 3)));
        // The 12-byte core header is defined for depths up to 24 bits only, so no 32-bit file is
        // made with it.
        if (infoSize != 12) seed("bmp_paths", "bgrx32-header" + std::to_string(infoSize) + ".bmp", testing::writeBmp(file(32, infoSize, 3, 2)));
    }
    BmpFixture topDown = file(24, 124, 5, 3);
    topDown.topDown = true;
    seed("bmp_paths", "bgr24-top-down-v5.bmp", testing::writeBmp(topDown));
    BmpFixture bitFields = file(32, 40, 3, 2);
    bitFields.bitFields = true;
    seed("bmp_paths", "bgrx32-bit-fields.bmp", testing::writeBmp(bitFields));
    BmpFixture v3 = file(32, 56, 3, 2);
    v3.bitFields = true;
    seed("bmp_paths", "bgrx32-v3-bit-fields-masks-inside.bmp", testing::writeBmp(v3));
    // The 56-byte header has room for the masks itself; this second form of the same file also has
    // them in the 12 bytes after it, each mask with its lowest byte first.
    v3.afterHeader = {0, 0, 0xFF, 0,  0, 0xFF, 0, 0,  0xFF, 0, 0, 0};  // 0xFF0000, 0xFF00, 0xFF
    seed("bmp_paths", "bgrx32-v3-bit-fields-masks-after.bmp", testing::writeBmp(v3));
    BmpFixture alpha = file(32, 124, 3, 2);
    alpha.bitFields = true;
    alpha.alphaMask = 0xFF000000;
    alpha.topDown = true;
    seed("bmp_paths", "bgra32-v5-top-down.bmp", testing::writeBmp(alpha));
    BmpFixture swapped = file(32, 108, 3, 2);
    swapped.bitFields = true;
    // With red in the lowest byte and blue in the third, red comes first in memory and blue third,
    // the reverse of the usual BMP order. Copying such rows unchanged would exchange the two
    // colours.
    swapped.redMask = 0xFF;
    swapped.blueMask = 0xFF0000;
    swapped.alphaMask = 0xFF000000;
    seed("bmp_paths", "rgba32-v4-swapped-masks.bmp", testing::writeBmp(swapped));
    BmpFixture gap = file(24, 40, 3, 2);
    // Moves the pixels four bytes away from the end of the headers, to 58 instead of 14 + 40 = 54,
    // so they are found by the offset in the file header and not by adding up header sizes.
    gap.afterHeader = Bytes(4, 0);
    seed("bmp_paths", "bgr24-gap-before-the-pixels.bmp", testing::writeBmp(gap));
    BmpFixture rgb565 = file(16, 40, 3, 2);
    rgb565.bitFields = true;
    rgb565.redMask = 0xF800;
    rgb565.greenMask = 0x07E0;
    rgb565.blueMask = 0x001F;
    seed("bmp_paths", "rgb16-565.bmp", testing::writeBmp(rgb565));
    BmpFixture indexed = file(8, 40, 5, 3);
    // Replaces the gradient that file() filled in, whose values would go past the palette's four
    // entries.
    indexed.pixels = Bytes(15, 1);
    indexed.palette = gradient(4, 1, 4);
    seed("bmp_paths", "palette8.bmp", testing::writeBmp(indexed));
}

// A language file of the descriptor group and a few texts.
Bytes languageFile(const std::string& name, bool mark, const std::string& extra = {}) {
    // The text mixes what a lenient reader has to cope with: line ends of CR LF, LF alone and CR
    // alone, a value that holds a second equals sign, a group and a key given twice, a group name
    // without its closing bracket, text after a group name and a line without a value. The caller
    // passes the name already encoded, and mark must be false when that encoding is not UTF-8.
    std::string text = mark ? "\xEF\xBB\xBF" : "";
    text += "; a language\r\n[LANGUAGE FILE]\r\ntLangFileNAME = " + name +
            "\r\ntLangFileID = EN\r\ntLangFileVERSION = 1.0\r\ntLangFileDATE = 2025-03-07\r\n"
            "tLangFileAUTHOR = Someone\r\ntLangFileLANGID = 2057\r\ntLangFileSOFTWARE = Pivora Builder\r\n"
            "[Menu]\r\ntMenuFILE = &File\r\ntMenuOPENWEB = Visit \r\n  tMenuNEW=New=pack\n[Menu]\ntMenuNEW = Again\r"
            "top = above\r\n# not a comment\r\n[unclosed\r\n[named] trailing\r\nkeyonly\r\n";
    text += extra;
    return bytesOf(text);
}

// Feeds three readers from the same four texts: preferences and language get each one behind a
// choosing byte, and archive gets the first two as entries, packed by the archive writer or laid
// out by hand.
void languagesAndPreferences() {
    const Bytes plain = languageFile("English", true);
    const Bytes accented = languageFile("Magyar \xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91", true);
    // Neither this text nor the Shift JIS one has a byte order mark, so the preference reader
    // falls back on the code page its first byte picks.
    const Bytes ansi = languageFile("Magyar \xE1rv\xEDzt\xFBr\xF5", false, "tReqFINISHED = \x8A\x9A\xC8\r\n");
    const Bytes shiftJis = languageFile("\x93\xFA\x96\x7B\x8C\xEA", false);
    for (const auto& [name, file] : {std::pair{"english.language", plain}, std::pair{"utf8.language", accented},
                                     std::pair{"ansi-1250.language", ansi}, std::pair{"shift-jis.language", shiftJis}}) {
        // The first byte picks the code page (preferences) or the locale (language): 1250 is index 1,
        // Shift JIS (932) index 10.
        const std::uint8_t pick = std::string(name).starts_with("ansi") ? 1 : std::string(name).starts_with("shift") ? 10 : 0;
        // The picks are positions in kCodePages of fuzz_preferences.cpp, so they must change with
        // the order of that table. The target takes the byte modulo the table's 15 entries, which
        // leaves 0, 1 and 10 as they are.
        seed("preferences", name, prefixed(pick, file));
        seed("language", name, prefixed(pick, file));
    }
    seed("preferences", "preferences-file", prefixed(0, bytesOf("\xEF\xBB\xBF\r\n; written by Pivora Builder\r\n"
                                                                 "[Settings]\r\nLanguage = hu_HU\r\n")));
    seed("preferences", "bom-only", prefixed(0, bytesOf("\xEF\xBB\xBF")));
    seed("preferences", "zero-byte", prefixed(0, bytesOf("[A]\r\nkey = va\0lue\r\n")));
    seed("language", "no-name", prefixed(0, bytesOf("[LANGUAGE FILE]\ntMenuFILE = File\n")));
    // UTF-16 text with its mark, which is left out by name.
    Bytes utf16{0xFF, 0xFE};
    // Little-endian, as the mark FF FE says: each character gives its own byte and then a zero.
    // This holds for ASCII text only.
    for (const char c : std::string_view("[LANGUAGE FILE]\r\ntLangFileNAME = Zweite\r\n")) {
        utf16.push_back(static_cast<std::uint8_t>(c));
        utf16.push_back(0);
    }
    seed("language", "utf16.language", prefixed(0, utf16));
    // The top bit of the first byte stretches the file past the size bound.
    seed("language", "past-the-size-bound.language", prefixed(0x80, plain));

    // Archives: compressed and stored entries, the older layout, damage.
    std::vector<ArchiveEntryContent> entries{
        {u"en_GB.language", plain}, {u"hu_HU.language", accented}, {u"empty.language", {}}, {u"readme", bytesOf("x")}};
    Bytes archive;
    encodeLanguageArchive(entries, kDefaultArchiveBlockSize, archive);
    seed("archive", "three-languages", archive);
    Bytes smallBlocks;
    // Blocks this small split each language text, which is several hundred bytes long, into a
    // number of blocks.
    encodeLanguageArchive(entries, 64, smallBlocks);
    seed("archive", "blocks-of-64", smallBlocks);
    // Laid out by hand, field by field. After the signature each entry has its content size and
    // its data size in 8 bytes each, lowest byte first, one byte for the length of the name and
    // seven zero bytes: 24 bytes in all, followed by the name and the data.
    Bytes older = bytesOf("1zlp");
    for (const ArchiveEntryContent& e : entries) {
        const Bytes data = entryData(e.content, 256);
        // Narrows the name one unit at a time, which is right only for ASCII names. Its length
        // must also fit the single byte written below.
        const std::string name(e.name.begin(), e.name.end());
        for (int i = 0; i < 8; ++i) older.push_back(static_cast<std::uint8_t>(e.content.size() >> (8 * i)));
        for (int i = 0; i < 8; ++i) older.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
        older.push_back(static_cast<std::uint8_t>(name.size()));
        older.push_back(0);
        older.insert(older.end(), 6, 0);
        older.insert(older.end(), name.begin(), name.end());
        older.insert(older.end(), data.begin(), data.end());
    }
    seed("archive", "older-layout", older);
    Bytes cut = archive;
    cut.resize(cut.size() - 10);
    seed("archive", "cut-short", cut);
    seed("archive", "signature-only", bytesOf("2zlp"));
}

// A JPEG stream as far as the pack reader looks: start, a frame header of the
// size, end.
Bytes frameOnlyJpeg(int width, int height, std::uint8_t frameMarker) {
    // A segment's length counts its own two bytes: 4 covers the length and "JF", and 0x0B = 11
    // covers the length, the precision, height, width, the component count and three bytes for the
    // one component. The height stands before the width, high byte first, so 3840 x 2160 is
    // written 08 70 0F 00.
    return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J', 'F', 0xFF, frameMarker, 0x00, 0x0B, 0x08,
            static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(width >> 8),
            static_cast<std::uint8_t>(width), 0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9};
}

// `padding` fill bytes and as many bytes of empty segments stand before the
// first reduced stream's frame header, past the reader's first piece.
Bytes pack(bool complete, bool withMissing, std::size_t padding = 0) {
    PackProject project;
    resetPack(project);
    setHeaderFields(project, u"A pack \U0001F600", u"", 7);
    std::array<Bytes, kSlotCount> small, large;
    std::array<EncodedSizes, kSlotCount> sizes{};
    for (int i = 0; i < kSlotCount; ++i) {
        slotOf(project, i).comment = u"slot " + std::u16string(1, static_cast<char16_t>(u'a' + i));
        // The slot keeps the comment set just above, but both its streams stay empty and its sizes
        // stay as they were initialised.
        if (withMissing && i == 3) continue;
        small[slotIndex(i)] = frameOnlyJpeg(768, 432, 0xC0);
        // Odd slots get the progressive frame marker and even slots the baseline one, so one pack
        // holds both kinds.
        large[slotIndex(i)] = frameOnlyJpeg(3840, 2160, i % 2 ? 0xC2 : 0xC0);
        if (i == 0 && padding > 0) {
            // JPEG allows any number of 0xFF bytes before a marker, and a segment of length 2 is
            // empty, since the length counts itself. A padding of 3000 gives 3000 fill bytes and
            // 750 segments of 4 bytes, 6000 bytes in all, put in after the two-byte start marker.
            // The sizes are taken afterwards, so they include them.
            Bytes opening(padding, 0xFF);
            for (std::size_t n = 0; n < padding / 4; ++n) opening.insert(opening.end(), {0xFF, 0xE1, 0x00, 0x02});
            small[0].insert(small[0].begin() + 2, opening.begin(), opening.end());
        }
        sizes[slotIndex(i)] = {static_cast<std::uint32_t>(small[slotIndex(i)].size()),
                                              static_cast<std::uint32_t>(large[slotIndex(i)].size())};
    }
    // Only the stated size changes, not the stream. The number fits an unsigned 32-bit field but
    // is above 2147483647, the largest signed one.
    if (!complete) sizes[5].largeSize = 3000000000u;
    Bytes out;
    VectorSink sink(out);
    // The header is given the sizes of all streams, so they have to be made before it is written.
    // After it come all the reduced streams in slot order, then all the large ones.
    writeHeaderBlock(sink, project, sizes, LocalDate{2025, 3, 7});
    for (const Bytes& s : small) writeImageData(sink, s);
    for (const Bytes& s : large) writeImageData(sink, s);
    return out;
}

void packs() {
    seed("pack", "complete.tovi", pack(true, false));
    seed("pack", "missing-slot.tovi", pack(true, true));
    seed("pack", "lying-length.tovi", pack(false, false));
    seed("pack", "fill-bytes-and-empty-segments.tovi", pack(true, false, 3000));
    Bytes header = pack(true, false);
    // Keeps the header block with its stated sizes and drops every stream they speak of.
    header.resize(kHeaderBlockSize);
    seed("pack", "header-only.tovi", header);
}

void manifests() {
    std::string pictures;
    for (int i = 1; i <= 16; ++i) {
        // Pictures 3, 6, 9, 12 and 15 get a comment, the others none. The doubled backslash leaves
        // the JSON escape in the file, for the parser to turn into a character.
        pictures += std::string(i == 1 ? "" : ",\n    ") + "{\"path\": \"p" + std::to_string(i) + ".png\"" +
                    (i % 3 == 0 ? ", \"comment\": \"Slot \\u00e9 " + std::to_string(i) + "\"" : std::string()) + "}";
    }
    seed("manifest", "full.json",
         bytesOf("{\"title\": \"Mountains\", \"author\": \"Somebody\", \"quality\": 9,\n  \"pictures\": [\n    " +
                 pictures + "]}\n"));
    seed("manifest", "absolute-paths.json",
         bytesOf("{\"title\": \"T\", \"pictures\": [{\"path\": \"/tmp/a.bmp\"}, {\"path\": \"b.jpg\", \"comment\": 7}]}"));
    seed("manifest", "wrong-types.json",
         bytesOf("{\"title\": 5, \"author\": null, \"quality\": 2.5, \"pictures\": [1, {\"comment\": \"x\"}]}"));
    seed("manifest", "project-with-empty-and-pack-slots.json",
         bytesOf("{\"version\": 1, \"title\": \"T\", \"date\": \"2024-02-29\", \"pictures\": [null, "
                 "{\"pack\": \"old.tovi\", \"slot\": 16, \"comment\": \"c\"}, {\"pack\": \"x\", \"slot\": 0}, "
                 "{\"path\": \"a.png\", \"more\": 1}]}"));
    seed("manifest", "not-an-object.json", bytesOf("[\"title\"]"));
    seed("manifest", "bad-syntax.json", bytesOf("{\"title\": \"a\",\n \"pictures\": [}"));
    seed("manifest", "duplicate-keys.json",
         bytesOf("{\"title\": \"a\", \"title\": \"b\", \"pictures\": [{\"path\": \"p.png\", \"path\": \"q.png\"}]}"));
    // 1e400 is correct JSON but beyond the range of a double, which ends near 1.8e308.
    seed("manifest", "number-too-large.json", bytesOf("{\"title\": \"a\", \"quality\": 1e400, \"pictures\": []}"));
    seed("manifest", "empty-path.json", bytesOf("{\"title\": \"a\", \"pictures\": [{\"path\": \"\"}]}"));
    seed("manifest", "nested-deep.json", bytesOf(std::string(65, '[') + std::string(65, ']')));
    Bytes utf16{0xFF, 0xFE};
    for (const char c : std::string("{\"title\": \"a\", \"pictures\": []}"))
        utf16.insert(utf16.end(), {static_cast<std::uint8_t>(c), std::uint8_t{0}});
    seed("manifest", "utf16.json", utf16);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER (tests/fuzz)\n");
        return 2;
    }
    g_root = argv[1];
    pictures();
    bmpPaths();
    languagesAndPreferences();
    packs();
    manifests();
    return 0;
}
