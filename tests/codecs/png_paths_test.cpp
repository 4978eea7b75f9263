// The fast PNG path against libpng's: the same pixels for every picture it
// takes, the same answer for every file it refuses, and libpng's answer
// through decodePictureBytes whichever path decides.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "codecs/picture_codec.h"
#include "codecs/picture_decoders.h"
#include "core/byte_order.h"
#include "pack/pack_project.h"
#include "tests/support/picture_files.h"

namespace pivora {
namespace {

using testing::Bytes;
using detail::PngFastPath;

// --- pixels and PNG files made here ----------------------------------------

// Smooth ramps with noise on top, so every filter type has work to do and
// sums wrap around.
Bytes samples(int width, int height, int channels, unsigned seed) {
    // The xorshift steps below never leave a zero state, so the added 1 matters: seed 0 starts
    // from 1 instead of giving no noise at all. The same seed gives the same bytes on each run.
    std::uint32_t random = seed * 2654435761u + 1;
    Bytes b;
    b.reserve(static_cast<std::size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // One step is taken for each byte, not for each pixel, so the channels of one
                // pixel get different noise.
                random ^= random << 13;
                random ^= random >> 17;
                random ^= random << 5;
                // The cast keeps the low eight bits, which is where the wrapping comes from: x =
                // 100, y = 2 in channel 0 makes 300 + 10 = 310 before noise, stored as 54. Slopes
                // differ by channel, so a decoder that mixes up channels gives other bytes.
                b.push_back(static_cast<std::uint8_t>(x * (3 + c) + y * (5 - c) + (random % 24)));
            }
    return b;
}

// Appends the number with its highest byte first, the order PNG uses and getU32be reads back: 17
// becomes 0, 0, 0, 17.
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Builds a whole chunk: length, four-letter name, data, CRC. The name must have at least four
// characters, since exactly four are copied. A chunk is 12 bytes longer than its data, which is
// the step the chunk walkers below rely on.
Bytes chunk(const char* name, const Bytes& data) {
    Bytes b;
    put32(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), name, name + 4);
    b.insert(b.end(), data.begin(), data.end());
    // The CRC covers the name and the data but not the length, so it starts 4 bytes in and runs
    // over data.size() + 4 bytes.
    put32(b, static_cast<std::uint32_t>(crc32(0, b.data() + 4, static_cast<uInt>(data.size() + 4))));
    return b;
}

Bytes ihdr(int width, int height, int colourType) {
    Bytes d;
    put32(d, static_cast<std::uint32_t>(width));
    put32(d, static_cast<std::uint32_t>(height));
    // Bit depth 8, the colour type, then zero for compression, filter method and interlacing. With
    // the two sizes that is 13 bytes, a chunk of 25, so after the 8-byte signature the next chunk
    // starts at offset 33.
    d.insert(d.end(), {8, static_cast<std::uint8_t>(colourType), 0, 0, 0});
    return chunk("IHDR", d);
}

const Bytes kSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct Chunk {
    std::string name;
    Bytes data;
};

// Lists the chunks in file order, starting after the 8-byte signature. It expects a whole file,
// since the length fields are taken as they stand. CRCs are dropped, so whoever writes the chunks
// out again has to go through chunk().
std::vector<Chunk> chunksOf(const Bytes& png) {
    std::vector<Chunk> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = getU32be(png.data() + at);
        chunks.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                          Bytes(png.begin() + at + 8, png.begin() + at + 8 + length)});
        at += 12 + length;
    }
    return chunks;
}

// How the zlib stream is cut into IDAT chunks.
enum class Split {
    AsWritten,   // as the writer cut it
    One,         // one IDAT chunk
    OddPlaces,   // 1, 2, 3, 5, 7, 11 ... bytes: through the zlib header and the checksum
    WithEmpty,   // two halves with empty IDAT chunks before, between and after
};

// Joined in order, the pieces give the stream back unchanged, whatever the split. A bare stream
// has no earlier cuts to keep, so AsWritten acts as One here; resplit handles the real AsWritten
// before it gets this far.
std::vector<Bytes> splitStream(const Bytes& stream, Split split) {
    std::vector<Bytes> pieces;
    switch (split) {
    case Split::AsWritten:
    case Split::One: pieces.push_back(stream); break;
    case Split::OddPlaces: {
        const std::size_t sizes[] = {1, 2, 3, 5, 7, 11, 13, 17, 19, 23};
        std::size_t at = 0;
        for (int i = 0; at < stream.size(); ++i) {
            // The last piece takes what is left. A stream of 20 bytes is cut into 1, 2, 3, 5, 7
            // and then 2, because only 2 of the next 11 remain. Longer streams go through the ten
            // sizes again.
            const std::size_t n = std::min(sizes[i % 10], stream.size() - at);
            pieces.emplace_back(stream.begin() + at, stream.begin() + at + n);
            at += n;
        }
        break;
    }
    case Split::WithEmpty: {
        const auto half = stream.begin() + stream.size() / 2;
        pieces = {Bytes{}, Bytes(stream.begin(), half), Bytes{}, Bytes(half, stream.end()), Bytes{}};
        break;
    }
    }
    return pieces;
}

// The file again with its IDAT data cut another way; other chunks stay.
Bytes resplit(const Bytes& png, Split split) {
    // Returned untouched, so the writer's own chunk boundaries and CRCs are what the decoders see.
    if (split == Split::AsWritten) return png;
    // The whole stream has to be collected before anything is written, as the new cuts take no
    // notice of where the old ones were.
    Bytes stream;
    for (const Chunk& c : chunksOf(png))
        if (c.name == "IDAT") stream.insert(stream.end(), c.data.begin(), c.data.end());
    Bytes out = kSignature;
    bool idatWritten = false;
    for (const Chunk& c : chunksOf(png)) {
        if (c.name != "IDAT") {
            const Bytes b = chunk(c.name.c_str(), c.data);
            out.insert(out.end(), b.begin(), b.end());
        } else if (!idatWritten) {
            // All the new pieces go where the first old IDAT chunk stood and later ones are
            // skipped. This keeps the IDAT chunks in one unbroken run, which PNG requires, and
            // leaves the other chunks in their order around it.
            for (const Bytes& piece : splitStream(stream, split)) {
                const Bytes b = chunk("IDAT", piece);
                out.insert(out.end(), b.begin(), b.end());
            }
            idatWritten = true;
        }
    }
    return out;
}

// libpng's writer, with its choice of filters and IDAT chunk sizes.
testing::PngFixture written(int width, int height, int colourType, Bytes rows) {
    // Sets only what every caller needs. Filters, buffer size and ancillary chunks stay at the
    // fixture's defaults until a case changes them on the returned value.
    testing::PngFixture f;
    f.width = width;
    f.height = height;
    f.colourType = colourType;
    f.rows = std::move(rows);
    f.level = 6;
    return f;
}

// Filtered rows made here, so that every filter type also meets the first
// row (whose row above counts as zeros), which libpng's writer avoids.
int predictor(int filter, int a, int b, int c) {
    // Here a is the byte one pixel to the left, b the byte above and c the byte above a. The sums
    // are done in int: the average of 250 and 251 is 250, while a sum cut to eight bits would give
    // another result.
    switch (filter) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) / 2;
    case 4: {
        // Paeth picks the neighbour nearest to a + b - c. With a = 10, b = 20, c = 12 the target
        // is 18, the distances are 8, 2 and 6, and b wins.
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // Ties go to a, then b, then c. Decoders use the same order, so changing it would make
        // them restore different pixels.
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default: return 0;
    }
}

// Turns raw rows into what gets compressed: for each row one filter type byte, then rowBytes
// differences. The result has height * (rowBytes + 1) bytes, so 17 x 9 RGB gives 9 * 52 = 468.
Bytes filterRows(const Bytes& rows, int width, int height, int channels, const std::function<int(int)>& filterOf) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    Bytes out;
    for (int y = 0; y < height; ++y) {
        const int filter = filterOf(y);
        out.push_back(static_cast<std::uint8_t>(filter));
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // The left neighbour is the same channel of the previous pixel, hence a step of
            // channels bytes rather than one. All three neighbours are read from the raw rows, not
            // from the output, because a decoder predicts from bytes it has already restored.
            const int a = i >= static_cast<std::size_t>(channels) ? rows[rowBytes * y + i - channels] : 0;
            const int b = y > 0 ? rows[rowBytes * (y - 1) + i] : 0;
            const int c = y > 0 && i >= static_cast<std::size_t>(channels) ? rows[rowBytes * (y - 1) + i - channels] : 0;
            // The difference is kept modulo 256, and the decoder's addition wraps back: 5 - 10 is
            // stored as 251, and 251 + 10 gives 5 again.
            out.push_back(static_cast<std::uint8_t>(rows[rowBytes * y + i] - predictor(filter, a, b, c)));
        }
    }
    return out;
}

Bytes zlibStream(const Bytes& data, int level = 6) {
    // compressBound gives the largest size the result can have. compress2 then overwrites length
    // with the real size, and without the resize below the stream would end in leftover zeros.
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    Bytes out(length);
    if (compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
        throw std::runtime_error("zlib refused the fixture");
    out.resize(length);
    return out;
}

// The chunks in both lists are written as they are, CRC included, so a case can put in a chunk
// with a wrong CRC by changing its bytes first.
struct Assembly {
    std::vector<Bytes> before;  // whole chunks between IHDR and the image data
    std::vector<Bytes> after;   // whole chunks between the image data and IEND
    // Odd places is the default, so files made with assemble have their image data spread over
    // several chunks unless a case asks otherwise.
    Split split = Split::OddPlaces;
};

// Nothing here checks that the stream fits the header. Cases use this to give a header and image
// data that disagree while each chunk still has a correct CRC.
Bytes assemble(int width, int height, int colourType, const Bytes& stream, const Assembly& a = {}) {
    Bytes out = kSignature;
    auto add = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    add(ihdr(width, height, colourType));
    for (const Bytes& b : a.before) add(b);
    for (const Bytes& piece : splitStream(stream, a.split)) add(chunk("IDAT", piece));
    for (const Bytes& b : a.after) add(b);
    add(chunk("IEND", {}));
    return out;
}

// --- the two paths held against each other ---------------------------------

Bytes pixelsOf(const Picture& p) { return Bytes(p.pixels.get(), p.pixels.get() + p.byteCount()); }

// Runs both paths and decodePictureBytes; checks what must hold whatever the
// fast path decides, and returns its decision.
PngFastPath compareThePaths(const Bytes& file, const std::optional<Size>& required, DecodedPicture& libpng) {
    // Cleared first because the caller may pass the same object again. The libpng result is the
    // reference for everything below and is also handed back, so that tests can check it against a
    // fixed expectation.
    libpng = DecodedPicture{};
    detail::decodePngWithLibpng(file, required, libpng);
    DecodedPicture fast;
    const PngFastPath decision = detail::decodePngFastPath(file, required, fast);
    // A taken picture must be one libpng accepts too, with the same depth, size and pixels. The
    // check for empty pictures comes before the pixel comparison because pixelsOf reads through
    // the pixel pointer.
    if (decision == PngFastPath::Taken) {
        EXPECT_EQ(libpng.error, PictureError::None) << "the fast path took a picture libpng refuses";
        EXPECT_EQ(fast.error, PictureError::None);
        EXPECT_EQ(fast.picture.bitsPerPixel, libpng.picture.bitsPerPixel);
        EXPECT_EQ(fast.picture.width, libpng.picture.width);
        EXPECT_EQ(fast.picture.height, libpng.picture.height);
        if (!fast.picture.empty() && !libpng.picture.empty()) {
            EXPECT_TRUE(pixelsOf(fast.picture) == pixelsOf(libpng.picture));
        }
    } else if (decision == PngFastPath::Refused) {
        // A refusal is final, so the error and the reported size must already be libpng's, with no
        // picture left behind. For NotTaken nothing is asked of the fast result, since that file
        // is left to libpng.
        EXPECT_EQ(fast.error, libpng.error) << pictureErrorMessage(fast.error) << " / " << pictureErrorMessage(libpng.error);
        EXPECT_EQ(fast.width, libpng.width);
        EXPECT_EQ(fast.height, libpng.height);
        EXPECT_TRUE(fast.picture.empty());
    }
    // Checked for all three decisions. For NotTaken this is the only check on the outcome, and it
    // shows that the caller still gets libpng's error, size and pixels.
    const DecodedPicture both = decodePictureBytes(file, required);
    EXPECT_EQ(both.error, libpng.error) << pictureErrorMessage(both.error);
    EXPECT_EQ(both.width, libpng.width);
    EXPECT_EQ(both.height, libpng.height);
    EXPECT_EQ(both.picture.bitsPerPixel, libpng.picture.bitsPerPixel);
    if (both.ok() && libpng.ok()) {
        EXPECT_TRUE(pixelsOf(both.picture) == pixelsOf(libpng.picture));
    }
    return decision;
}

// --- pictures the fast path takes -------------------------------------------

struct TakenCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores only.
    std::string name;
    int colourType;
    // Builds the file from raw rows. The size comes in at run time, so one case serves all the
    // widths.
    std::function<Bytes(int width, int height, const Bytes& rows)> file;
};

// At width 1 no byte has a left neighbour, so the filters see zeros on that side throughout. At
// 3840 an RGB row is 11520 bytes long.
constexpr int kWidths[] = {1, 3, 17, 3840};

// For each colour type there are two cases for each of six filter settings and eight more from the
// writer: 20 each, 40 in all, and each case runs at four widths.
std::vector<TakenCase> takenCases() {
    std::vector<TakenCase> cases;
    struct Filter {
        const char* name;
        int libpngFlag;
        int value;  // -1: a different filter type each row
    };
    // The last entry leaves the choice to libpng in the writer cases, while the -1 selects a
    // formula in the cases filtered here.
    const Filter filters[] = {{"none", PNG_FILTER_NONE, 0}, {"sub", PNG_FILTER_SUB, 1},     {"up", PNG_FILTER_UP, 2},
                              {"average", PNG_FILTER_AVG, 3}, {"paeth", PNG_FILTER_PAETH, 4}, {"mixed", PNG_ALL_FILTERS, -1}};
    for (const int colourType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
        const std::string colour = colourType == PNG_COLOR_TYPE_RGB ? "rgb" : "rgba";
        for (const Filter& f : filters) {
            // libpng's writer, the filter forced (or its own choice for each row).
            cases.push_back({colour + "_libpng_" + f.name, colourType,
                             [colourType, f](int w, int h, const Bytes& rows) {
                                 // The enclosing lambda holds copies of colourType and f, because
                                 // it is called long after the loop that made it has ended.
                                 testing::PngFixture p = written(w, h, colourType, rows);
                                 p.filters = f.libpngFlag;
                                 return writePng(p);
                             }});
            // Rows filtered here, the first row included, in IDAT chunks of odd sizes.
            cases.push_back({colour + "_made_" + f.name, colourType,
                             [colourType, f](int w, int h, const Bytes& rows) {
                                 const int channels = colourType == PNG_COLOR_TYPE_RGB ? 3 : 4;
                                 // For the mixed case (y * 3 + 1) % 5 gives types 1, 4, 2, 0, 3,
                                 // 1, 4 for seven rows, so all five occur and the first row is not
                                 // unfiltered. Pictures of three rows get 1, 4 and 2.
                                 const Bytes filtered =
                                     filterRows(rows, w, h, channels, [&](int y) { return f.value >= 0 ? f.value : (y * 3 + 1) % 5; });
                                 return assemble(w, h, colourType, zlibStream(filtered));
                             }});
        }
        // libpng's writer with one thing changed, and its IDAT chunks cut anew.
        using Change = std::function<void(testing::PngFixture&)>;
        // Returns a function for TakenCase::file. Change and split are captured by value, as both
        // parameters are gone by the time a test calls it.
        auto writer = [colourType](Change change, Split split) {
            return [colourType, change, split](int w, int h, const Bytes& rows) {
                testing::PngFixture p = written(w, h, colourType, rows);
                // Applied after written() has set its values, so a change to the level, for
                // example, replaces the 6 set there.
                change(p);
                return resplit(writePng(p), split);
            };
        };
        const Change asItIs = [](testing::PngFixture&) {};
        cases.push_back({colour + "_ancillary_chunks_with_gamma", colourType,
                         writer([](auto& p) { p.ancillary = testing::PngFixture::Ancillary::WithGamma; }, Split::AsWritten)});
        cases.push_back({colour + "_ancillary_chunks_with_srgb", colourType,
                         writer([](auto& p) { p.ancillary = testing::PngFixture::Ancillary::WithSrgb; }, Split::AsWritten)});
        cases.push_back({colour + "_one_idat", colourType, writer(asItIs, Split::One)});
        cases.push_back({colour + "_idat_split_at_odd_places", colourType, writer(asItIs, Split::OddPlaces)});
        cases.push_back({colour + "_empty_idat_chunks", colourType, writer(asItIs, Split::WithEmpty)});
        cases.push_back({colour + "_many_small_idat_chunks", colourType,
                         writer([](auto& p) { p.bufferSize = 61; }, Split::AsWritten)});
        // At level 0 zlib only stores the data, so the decoder meets deflate blocks with no
        // Huffman codes in them.
        cases.push_back({colour + "_stored_blocks", colourType, writer([](auto& p) { p.level = 0; }, Split::AsWritten)});
        cases.push_back({colour + "_best_compression", colourType, writer([](auto& p) { p.level = 9; }, Split::AsWritten)});
    }
    return cases;
}

// GoogleTest finds this through the type's namespace and prints the case's name in messages
// instead of the object's raw bytes.
void PrintTo(const TakenCase& c, std::ostream* os) { *os << c.name; }

class FastPathPictures : public ::testing::TestWithParam<TakenCase> {};

TEST_P(FastPathPictures, AreTakenAndEqualLibpngByteForByte) {
    const TakenCase& c = GetParam();
    const int channels = c.colourType == PNG_COLOR_TYPE_RGB ? 3 : 4;
    for (const int width : kWidths) {
        SCOPED_TRACE("width " + std::to_string(width));
        // The widest picture gets 3 rows to keep the work small; the others get 7, enough for the
        // mixed formula to reach each filter type.
        const int height = width > 100 ? 3 : 7;
        const Bytes file = c.file(width, height, samples(width, height, channels, static_cast<unsigned>(width)));
        DecodedPicture libpng;
        EXPECT_EQ(compareThePaths(file, std::nullopt, libpng), PngFastPath::Taken);
        // An assertion that ends the test, since the picture read on the next line means nothing
        // if libpng failed. The remaining widths are then skipped.
        ASSERT_EQ(libpng.error, PictureError::None) << pictureErrorMessage(libpng.error);
        EXPECT_EQ(libpng.picture.bitsPerPixel, channels * 8);
    }
}

INSTANTIATE_TEST_SUITE_P(Png, FastPathPictures, ::testing::ValuesIn(takenCases()),
                         [](const auto& info) { return info.param.name; });

// Runs once for each colour type at the size packs require, and passes that size as the required
// one, so the size check is also shown to let a matching picture through.
TEST(FastPathPictures, AFullSizePhotoLikePictureIsTakenAndEqualsLibpng) {
    for (const int colourType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
        const int channels = colourType == PNG_COLOR_TYPE_RGB ? 3 : 4;
        testing::PngFixture p = written(kPackPictureSize.width, kPackPictureSize.height, colourType,
                                        samples(kPackPictureSize.width, kPackPictureSize.height, channels, 7));
        p.level = 1;
        p.filters = PNG_FILTER_PAETH;
        const Bytes file = writePng(p);
        DecodedPicture libpng;
        EXPECT_EQ(compareThePaths(file, kPackPictureSize, libpng), PngFastPath::Taken) << channels;
        EXPECT_EQ(libpng.error, PictureError::None);
    }
}

// --- files the paths answer alike, whichever decides ------------------------

constexpr int kWidth = 17, kHeight = 9;

Bytes baseRows() { return samples(kWidth, kHeight, 3, 99); }
// The nine rows use filter types 0 to 4 and then 0 to 3, so even the small base file needs all
// five.
Bytes baseFiltered() { return filterRows(baseRows(), kWidth, kHeight, 3, [](int y) { return y % 5; }); }
Assembly baseAssembly() {
    Assembly a;
    // A keyword, a zero byte and the text: 9 bytes of data, 21 as a chunk. It starts at offset 33,
    // so the first IDAT chunk of the base file starts at 54.
    a.before = {chunk("tEXt", {'K', 'e', 'y', 0, 'v', 'a', 'l', 'u', 'e'})};
    a.split = Split::OddPlaces;
    return a;
}
// 17 x 9 RGB, a tEXt chunk, the image data in IDAT chunks of odd sizes.
Bytes baseFile() { return assemble(kWidth, kHeight, PNG_COLOR_TYPE_RGB, zlibStream(baseFiltered()), baseAssembly()); }

// Gives the offset of the chunk's length field; its name is at + 4 and its data at + 8. Counting
// starts from 0, and nth goes down only when the name matches, because the comparison stands first
// in the condition.
std::size_t offsetOf(const Bytes& png, const char* name, int nth = 0) {
    for (std::size_t at = 8; at + 8 <= png.size(); at += 12 + getU32be(png.data() + at))
        if (std::memcmp(png.data() + at + 4, name, 4) == 0 && nth-- == 0) return at;
    throw std::logic_error(std::string("no such chunk: ") + name);
}
std::size_t idatCount(const Bytes& png) {
    std::size_t n = 0;
    for (std::size_t at = 8; at + 8 <= png.size(); at += 12 + getU32be(png.data() + at))
        if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) ++n;
    return n;
}
Bytes cutAt(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}
// Changes a single bit, which a CRC-32 always detects if it falls in the data the CRC covers or in
// the CRC itself.
Bytes flip(Bytes b, std::size_t at) {
    b[at] ^= 0x10;
    return b;
}
// The image data in one IDAT chunk, with a byte of the zlib stream changed
// and the chunk's CRC made right again, so that only zlib can tell.
Bytes damagedStream(int at) {  // a negative place counts from the end
    Bytes stream = zlibStream(baseFiltered());
    // The last four bytes of a zlib stream are its checksum, so -2 lands there. Place 1 is the
    // second header byte: the two header bytes read as one number must be a multiple of 31, and a
    // change of 16 breaks that. Place 40 lies in the compressed data.
    stream[at >= 0 ? static_cast<std::size_t>(at) : stream.size() - static_cast<std::size_t>(-at)] ^= 0x10;
    Assembly a = baseAssembly();
    a.split = Split::One;
    return assemble(kWidth, kHeight, PNG_COLOR_TYPE_RGB, stream, a);
}
Bytes withRows(int rows) {  // a sound stream of more or fewer rows than the header names
    // Each row is 52 bytes with its filter byte and the header calls for 468. Eight rows give 416,
    // ten give 520, and the zlib stream itself is complete either way.
    const Bytes filtered = filterRows(samples(kWidth, rows, 3, 5), kWidth, rows, 3, [](int y) { return y % 5; });
    return assemble(kWidth, kHeight, PNG_COLOR_TYPE_RGB, zlibStream(filtered), baseAssembly());
}

// The file is built when the test runs. libpngAnswer is compared with libpng's own result and
// decision with the fast path's, so a failure shows which of the two differs from the table.
struct AnswerCase {
    const char* name;
    std::function<Bytes()> file;
    std::optional<Size> required;
    PictureError libpngAnswer;
    PngFastPath decision;
};

std::vector<AnswerCase> answerCases() {
    const std::optional<Size> any;
    const Bytes base = baseFile();
    const std::size_t text = offsetOf(base, "tEXt"), idat = offsetOf(base, "IDAT"), iend = offsetOf(base, "IEND");
    // offsetOf counts from 0, so the last of n chunks is number n - 1.
    const std::size_t lastIdat = offsetOf(base, "IDAT", static_cast<int>(idatCount(base)) - 1);
    // The inner lambda owns a copy of the file, as base ends with this function while the cases
    // live on.
    auto cut = [base](std::size_t size) { return [base, size] { return cutAt(base, size); }; };
    auto with = [](Assembly a) {
        return [a] { return assemble(kWidth, kHeight, PNG_COLOR_TYPE_RGB, zlibStream(baseFiltered()), a); };
    };
    Assembly trns = baseAssembly();
    // For RGB this chunk holds one colour as three 16-bit samples, here 1, 2, 3. Pixels of that
    // colour become transparent, so the picture needs an alpha channel its header doesn't mention.
    trns.before.push_back(chunk("tRNS", {0, 1, 0, 2, 0, 3}));
    Assembly palette = baseAssembly();
    // Two palette entries. In an RGB file a palette is only a hint for displays with few colours
    // and doesn't change the pixels.
    palette.before.push_back(chunk("PLTE", {1, 2, 3, 4, 5, 6}));
    Assembly critical = baseAssembly();
    // A capital first letter marks a chunk as critical: a decoder that doesn't know it must not go
    // on as if it weren't there.
    critical.before.push_back(chunk("CRIT", {1, 2, 3}));
    Assembly badAncillaryCrc = baseAssembly();
    // The last byte of the finished chunk belongs to its CRC, so the text stays whole and only the
    // check fails.
    badAncillaryCrc.before[0].back() ^= 1;
    Assembly textBetween = baseAssembly();
    textBetween.split = Split::WithEmpty;

    // The fixed offsets follow from the layout: the signature ends at 8, the header's data take up
    // 16 to 28, its CRC 29 to 32. So a cut at 20 falls inside the width and height, a cut at 33
    // leaves a complete header with nothing after it, and a flip at 29 damages the header's CRC
    // alone.
    return {
        {"sound_file", [base] { return base; }, any, PictureError::None, PngFastPath::Taken},
        {"wrong_size_for_a_pack", [base] { return base; }, kPackPictureSize, PictureError::WrongSize,
         PngFastPath::Refused},
        {"header_names_more_pixels_than_the_data_hold",
         [base] { return testing::claimSize(base, 40, 30); }, any, PictureError::Corrupt, PngFastPath::NotTaken},
        {"too_large", [base] { return testing::claimSize(base, 900000, 900000); }, any, PictureError::TooLarge,
         PngFastPath::Refused},
        // Cut short at several points.
        {"cut_after_the_signature", cut(8), any, PictureError::Truncated, PngFastPath::Refused},
        {"cut_in_the_header", cut(20), any, PictureError::Truncated, PngFastPath::Refused},
        {"cut_after_the_header", cut(33), any, PictureError::Truncated, PngFastPath::Refused},
        {"cut_in_an_ancillary_chunk", cut(text + 10), any, PictureError::Truncated, PngFastPath::Refused},
        {"cut_in_the_first_idat_header", cut(idat + 5), any, PictureError::Truncated, PngFastPath::Refused},
        {"cut_in_the_image_data", cut((idat + lastIdat) / 2), any, PictureError::Truncated, PngFastPath::NotTaken},
        {"cut_in_the_idat_crc",
         [] {
             Assembly a = baseAssembly();
             a.split = Split::One;
             const Bytes b = assemble(kWidth, kHeight, PNG_COLOR_TYPE_RGB, zlibStream(baseFiltered()), a);
             // The single IDAT chunk ends where IEND starts, so two of its four CRC bytes are
             // left. The image data are complete, yet the answer is still Truncated.
             return cutAt(b, offsetOf(b, "IEND") - 2);
         },
         any, PictureError::Truncated, PngFastPath::NotTaken},
        // libpng stops reading where the image data end.
        {"cut_before_iend", cut(iend), any, PictureError::None, PngFastPath::Taken},
        {"cut_in_iend", cut(iend + 6), any, PictureError::None, PngFastPath::Taken},
        // Damaged.
        {"header_crc", [base] { return flip(base, 29); }, any, PictureError::Corrupt, PngFastPath::Refused},
        {"idat_crc", [base, idat] { return flip(base, idat + 8 + getU32be(base.data() + idat)); }, any, PictureError::Corrupt,
         PngFastPath::NotTaken},
        {"flipped_byte_in_idat_data", [base] { return flip(base, offsetOf(base, "IDAT", 5) + 8); }, any,
         PictureError::Corrupt, PngFastPath::NotTaken},
        {"flipped_byte_in_the_zlib_stream", [] { return damagedStream(40); }, any, PictureError::Corrupt,
         PngFastPath::NotTaken},
        {"flipped_zlib_checksum", [] { return damagedStream(-2); }, any,
         PictureError::Corrupt, PngFastPath::NotTaken},
        {"zlib_header_check", [] { return damagedStream(1); }, any, PictureError::Corrupt, PngFastPath::NotTaken},
        {"too_little_data", [] { return withRows(kHeight - 1); }, any, PictureError::Corrupt, PngFastPath::NotTaken},
        // More data than the rows need is only a warning to libpng.
        {"too_much_data", [] { return withRows(kHeight + 1); }, any, PictureError::None, PngFastPath::NotTaken},
        {"unknown_filter_type",
         [] {
             Bytes filtered = baseFiltered();
             // Each filtered row is 17 * 3 + 1 = 52 bytes, so offset 208 is the type byte of row
             // 4. Types end at 4, which makes 5 unknown. The change comes before compression, so
             // the checksum and CRCs agree with it.
             filtered[(kWidth * 3 + 1) * 4] = 5;
             return assemble(kWidth, kHeight, PNG_COLOR_TYPE_RGB, zlibStream(filtered), baseAssembly());
         },
         any, PictureError::Corrupt, PngFastPath::Refused},
        // Chunks with rules of their own.
        {"ancillary_chunk_crc_is_only_a_warning", with(badAncillaryCrc), any, PictureError::None, PngFastPath::Taken},
        {"trns_makes_alpha", with(trns), any, PictureError::None, PngFastPath::NotTaken},
        {"suggested_palette", with(palette), any, PictureError::None, PngFastPath::NotTaken},
        {"unknown_critical_chunk", with(critical), any, PictureError::Corrupt, PngFastPath::NotTaken},
        {"no_image_data",
         [] {
             // Put together by hand because assemble always writes at least one IDAT chunk for a
             // stream that isn't empty.
             Bytes b = kSignature;
             for (const Bytes& c : {ihdr(kWidth, kHeight, PNG_COLOR_TYPE_RGB), chunk("IEND", {})})
                 b.insert(b.end(), c.begin(), c.end());
             return b;
         },
         any, PictureError::Corrupt, PngFastPath::NotTaken},
        {"text_between_idat_chunks",
         [] {
             Bytes b = assemble(kWidth, kHeight, PNG_COLOR_TYPE_RGB, zlibStream(baseFiltered()), baseAssembly());
             // Number 3 counted from 0 is the fourth IDAT chunk. The text goes in right before its
             // length field, so each chunk stays sound and only the order is wrong: IDAT chunks
             // must follow each other directly.
             const std::size_t second = offsetOf(b, "IDAT", 3);
             const Bytes text = chunk("tEXt", {'a', 0, 'b'});
             b.insert(b.begin() + static_cast<std::ptrdiff_t>(second), text.begin(), text.end());
             return b;
         },
         any, PictureError::Corrupt, PngFastPath::NotTaken},
        {"grey_goes_to_libpng",
         [] {
             // One byte for each grey pixel plus a filter byte for each row: 18 * 9 = 162 zeros,
             // which means nine unfiltered black rows.
             Bytes grey(static_cast<std::size_t>(kWidth + 1) * kHeight, 0);
             Bytes b = kSignature;
             Bytes header = ihdr(kWidth, kHeight, PNG_COLOR_TYPE_GRAY);
             for (const Bytes& c : {header, chunk("IDAT", zlibStream(grey)), chunk("IEND", {})})
                 b.insert(b.end(), c.begin(), c.end());
             return b;
         },
         any, PictureError::None, PngFastPath::NotTaken},
    };
}

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class BothPaths : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(BothPaths, GiveLibpngsAnswer) {
    const AnswerCase& c = GetParam();
    DecodedPicture libpng;
    // Must come before the next check, as this call is what fills libpng.
    EXPECT_EQ(compareThePaths(c.file(), c.required, libpng), c.decision);
    EXPECT_EQ(libpng.error, c.libpngAnswer) << pictureErrorMessage(libpng.error);
}

INSTANTIATE_TEST_SUITE_P(Png, BothPaths, ::testing::ValuesIn(answerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pivora
