/*
 * Makes PNG, JPEG and BMP files in memory for tests, from pixels and options the caller chooses.
 * PNG and JPEG go through libpng and libjpeg, while BMP files are put together byte by byte with
 * the little-endian helpers. Two functions work on finished files instead: withTextChunks inserts
 * compressed text into a PNG, and claimSize rewrites the dimensions in a header without touching
 * the pixels. The uniform functions fill a buffer with one colour and hand it to the writer of
 * their format.
 */
#include "tests/support/picture_files.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace pivora::testing {
namespace {

void appendToBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// The bytes are already in the vector. Passing null instead would make libpng use its own flush,
// which takes the pointer for a FILE.
void flushNothing(png_structp) {}

int pngChannels(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    }
    // An unknown colour type gives rows of 0 bytes, so writePng throws if the fixture holds any
    // row data.
    return 0;
}

void put16le(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32le(Bytes& b, std::uint32_t v) {
    put16le(b, v & 0xFFFF);
    put16le(b, v >> 16);
}
// Overwrites four bytes in place, highest first; the caller makes sure that at + 4 is within the
// vector.
void set32be(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void set32le(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

Bytes writePng(const PngFixture& f) {
    // Rounded up to whole bytes: 5 palette pixels of 4 bits are 20 bits, and (20 + 7) / 8 gives 3.
    const std::size_t rowBytes = (static_cast<std::size_t>(f.width) * pngChannels(f.colourType) * f.bitDepth + 7) / 8;
    // Checked before the row pointers are made, since libpng reads the rows through them without
    // knowing where the data ends.
    if (f.rows.size() != rowBytes * f.height) throw std::invalid_argument("PNG fixture rows of the wrong length");
    Bytes out;
    std::vector<png_bytep> rows(static_cast<std::size_t>(f.height));
    for (int y = 0; y < f.height; ++y) rows[y] = const_cast<png_bytep>(f.rows.data() + rowBytes * y);
    std::vector<png_color> palette;
    // Three bytes make one entry; one or two left over at the end are ignored.
    for (std::size_t i = 0; i + 2 < f.palette.size(); i += 3)
        palette.push_back(png_color{f.palette[i], f.palette[i + 1], f.palette[i + 2]});
    png_color_16 colour{};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in a later libpng call comes back here; the structs are freed and the error goes on
    // as an exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng refused the fixture");
    }
    png_set_write_fn(png, &out, appendToBytes, flushNothing);
    png_set_compression_level(png, f.level);
    // A negative value leaves libpng's own choice of filters, which is why 0 counts as a setting.
    if (f.filters >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, f.filters);
    if (f.bufferSize > 0) png_set_compression_buffer_size(png, static_cast<png_size_t>(f.bufferSize));
    png_set_IHDR(png, info, f.width, f.height, f.bitDepth, f.colourType,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_text texts[2] = {};
    png_unknown_chunk privateChunk{};
    std::uint8_t privateData[] = {1, 2, 3};
    if (f.ancillary != PngFixture::Ancillary::None) {
        // The file gets either a gamma or an sRGB chunk, not both; the chunks that follow are the
        // same in both cases.
        if (f.ancillary == PngFixture::Ancillary::WithGamma) png_set_gAMA(png, info, 0.8);
        else png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        png_set_cHRM(png, info, 0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06);
        // 3780 pixels per metre are about 96 per inch (3780 * 0.0254 = 96.0).
        png_set_pHYs(png, info, 3780, 3780, PNG_RESOLUTION_METER);
        png_color_16 background{0, 10, 200, 30, 0};
        png_set_bKGD(png, info, &background);
        png_color_8 bits{5, 6, 5, 0, 4};
        png_set_sBIT(png, info, &bits);
        png_time when{2026, 12, 31, 10, 0, 0};
        png_set_tIME(png, info, &when);
        texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[0].key = const_cast<char*>("Title");
        texts[0].text = const_cast<char*>("a picture");
        texts[1].compression = PNG_TEXT_COMPRESSION_zTXt;
        texts[1].key = const_cast<char*>("Comment");
        texts[1].text = const_cast<char*>("compressed words, compressed words, compressed words");
        png_set_text(png, info, texts, 2);
        // Five bytes are the four letters and the ending zero. By the case of its letters the
        // chunk is ancillary, private and safe to copy.
        std::memcpy(privateChunk.name, "prVt", 5);
        privateChunk.data = privateData;
        privateChunk.size = sizeof privateData;
        // Places the chunk after the header, before the palette and the image data.
        privateChunk.location = PNG_HAVE_IHDR;
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
        png_set_unknown_chunks(png, info, &privateChunk, 1);
    }

    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!f.transparency.empty()) {
        if (f.colourType == PNG_COLOR_TYPE_PALETTE) {
            // A palette picture takes one alpha byte per entry, counted from the first; the other
            // types name one colour that is transparent.
            png_set_tRNS(png, info, f.transparency.data(), static_cast<int>(f.transparency.size()), nullptr);
        } else {
            auto sample = [&](std::size_t i) {
                // Samples are two bytes, high byte first, whatever the bit depth: 1 and 2 give
                // 258. Grey needs two bytes in the fixture, RGB six.
                return static_cast<png_uint_16>(f.transparency[2 * i] << 8 | f.transparency[2 * i + 1]);
            };
            if (f.colourType == PNG_COLOR_TYPE_GRAY) {
                colour.gray = sample(0);
            } else {
                colour.red = sample(0);
                colour.green = sample(1);
                colour.blue = sample(2);
            }
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    png_write_info(png, info);
    png_write_image(png, rows.data());
    if (f.ancillary != PngFixture::Ancillary::None) {
        png_text after{};
        after.compression = PNG_TEXT_COMPRESSION_NONE;
        after.key = const_cast<char*>("Author");
        after.text = const_cast<char*>("someone, after the image data");
        // Set after png_write_info has written the first texts, so png_write_end writes this one
        // behind the image data.
        png_set_text(png, info, &after, 1);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes writeJpeg(int width, int height, int components, const Bytes& samples, int quality, JpegScans scans) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and may replace it as the file grows. Pointer and size are
    // final after jpeg_finish_compress, and the caller frees the buffer.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // Needs the components and colour space set above, and resets the settings, so the quality and
    // the scans come after it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    // The compressor keeps a pointer to the script, not a copy, so the vector must live until
    // compression has finished.
    std::vector<jpeg_scan_info> script;
    if (scans == JpegScans::Progressive) jpeg_simple_progression(&c);
    if (scans == JpegScans::OnePerComponent) {
        for (int i = 0; i < c.num_components; ++i) {
            jpeg_scan_info scan{};
            scan.comps_in_scan = 1;
            scan.component_index[0] = i;
            // Coefficients 0 to 63, so each scan holds its component complete.
            scan.Se = DCTSIZE2 - 1;
            script.push_back(scan);
        }
        c.scan_info = script.data();
        c.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + static_cast<std::size_t>(c.next_scanline) * width * components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

Bytes withTextChunks(Bytes png, int chunks, std::size_t textBytes) {
    // Four bytes kept for the length, the type, the keyword with its ending zero, and compression
    // method 0; the deflated text follows.
    Bytes chunk{0, 0, 0, 0, 'z', 'T', 'X', 't', 'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    z_stream z{};
    deflateInit(&z, 9);
    const Bytes text(64 * 1024, 'a');
    std::uint8_t out[64 * 1024];
    // Feeds the text in blocks of 64 KiB: 100000 bytes go in as 65536 and then 34464 with
    // Z_FINISH. A size of 0 still makes one pass, which ends the stream properly.
    for (std::size_t left = textBytes;;) {
        const std::size_t n = left < text.size() ? left : text.size();
        z.next_in = const_cast<Bytef*>(text.data());
        z.avail_in = static_cast<uInt>(n);
        left -= n;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            result = deflate(&z, flush);
            chunk.insert(chunk.end(), out, out + (sizeof out - z.avail_out));
        } while (z.avail_out == 0);
        if (result == Z_STREAM_END) break;
    }
    deflateEnd(&z);
    // The length field counts the data without itself and the type, 8 bytes; the CRC below covers
    // type and data, hence length + 4.
    const std::uint32_t length = static_cast<std::uint32_t>(chunk.size() - 8);
    for (int i = 0; i < 4; ++i) chunk[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, length + 4));
    for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
    // Signature 8, length and type 8, header data 13 and CRC 4 make 33, the end of IHDR, which
    // must stay the first chunk.
    const std::size_t afterHeader = 8 + 8 + 13 + 4;
    for (int i = 0; i < chunks; ++i)
        png.insert(png.begin() + static_cast<std::ptrdiff_t>(afterHeader), chunk.begin(), chunk.end());
    return png;
}

Bytes writeJpegOfScans(int width, int height, const Bytes& rgb, int scans) {
    std::vector<jpeg_scan_info> script;
    auto add = [&](int components, int component, int from, int to, int ah, int al) {
        jpeg_scan_info scan{};
        scan.comps_in_scan = components;
        // A scan of several components takes them from 0 up, and the component argument counts
        // only for a scan of one.
        for (int i = 0; i < components; ++i) scan.component_index[i] = components == 1 ? component : i;
        scan.Ss = from;
        scan.Se = to;
        scan.Ah = ah;
        scan.Al = al;
        script.push_back(scan);
    };
    // First the DC values of the three components without their lowest 10 bits, then one scan for
    // each bit, from al = 9 down to 0.
    add(3, 0, 0, 0, 0, 10);
    for (int bit = 10; bit > 0; --bit) add(3, 0, 0, 0, bit, bit - 1);
    for (int c = 0; c < 3; ++c) {
        for (int k = 1; k < DCTSIZE2; ++k) {
            // Each AC coefficient gets scans of its own in the same way, 11 in all. The full
            // script has 11 + 3 * 63 * 11 = 2090 scans.
            add(1, c, k, k, 0, 10);
            for (int bit = 10; bit > 0; --bit) add(1, c, k, k, bit, bit - 1);
        }
    }
    if (scans < 1 || static_cast<std::size_t>(scans) > script.size()) throw std::runtime_error("no such script");
    // Cutting the end off keeps the order valid, as a coefficient's first scan stands before its
    // refinements. The picture just stays coarser.
    script.resize(static_cast<std::size_t>(scans));

    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    // Set after jpeg_set_defaults, which would clear the script again.
    c.scan_info = script.data();
    c.num_scans = scans;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<std::size_t>(c.next_scanline) * width * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

Bytes writeBmp(const BmpFixture& f) {
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 15 bytes of pixels in a
    // row of 16.
    const std::size_t rowBytes = (static_cast<std::size_t>(f.width) * f.bitsPerPixel + 31) / 32 * 4;
    const std::size_t rowPixelBytes = (static_cast<std::size_t>(f.width) * f.bitsPerPixel + 7) / 8;
    const std::size_t paletteBytes = f.palette.size();
    // A 40-byte header has no room for the three masks, so they follow it; longer headers hold
    // them inside. With masks and no palette or extra bytes the pixels start at 14 + 40 + 12 = 66.
    const std::size_t masksAfter = f.infoSize == 40 && f.bitFields ? 12 : 0;
    const std::uint32_t pixelOffset =
        static_cast<std::uint32_t>(14 + f.infoSize + masksAfter + f.afterHeader.size() + paletteBytes);
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    put32le(b, static_cast<std::uint32_t>(pixelOffset + rowBytes * f.height));
    put32le(b, 0);
    put32le(b, pixelOffset);
    put32le(b, static_cast<std::uint32_t>(f.infoSize));
    // The 12-byte header has 16-bit dimensions and ends after the bit count, so topDown cannot be
    // expressed in it.
    if (f.infoSize == 12) {
        put16le(b, static_cast<std::uint32_t>(f.width));
        put16le(b, static_cast<std::uint32_t>(f.height));
        put16le(b, 1);
        put16le(b, static_cast<std::uint32_t>(f.bitsPerPixel));
    } else {
        put32le(b, static_cast<std::uint32_t>(f.width));
        // A negative height tells readers that the first row stored is the top one.
        put32le(b, static_cast<std::uint32_t>(f.topDown ? -f.height : f.height));
        put16le(b, 1);
        put16le(b, static_cast<std::uint32_t>(f.bitsPerPixel));
        put32le(b, f.bitFields ? 3 : 0);
        put32le(b, static_cast<std::uint32_t>(rowBytes * f.height));
        put32le(b, 2835);
        put32le(b, 2835);
        put32le(b, static_cast<std::uint32_t>(paletteBytes / 4));
        put32le(b, 0);
    }
    // Longer headers are filled with zeros up to infoSize: at 108 that is from byte 74 to byte
    // 122. After a 40-byte header with masks nothing is added.
    if (f.infoSize >= 56 || masksAfter > 0) {
        put32le(b, f.redMask);
        put32le(b, f.greenMask);
        put32le(b, f.blueMask);
        if (f.infoSize >= 56) put32le(b, f.alphaMask);
        if (f.infoSize >= 108) put32le(b, 0x73524742);  // 'sRGB'
        while (b.size() < 14 + static_cast<std::size_t>(f.infoSize)) b.push_back(0);
    }
    b.insert(b.end(), f.afterHeader.begin(), f.afterHeader.end());
    b.insert(b.end(), f.palette.begin(), f.palette.end());
    for (int r = 0; r < f.height; ++r) {
        // The fixture's rows run from the top without padding. Stored bottom up, a height of 3
        // takes them as 2, 1, 0.
        const int y = f.topDown ? r : f.height - 1 - r;
        const std::uint8_t* from = f.pixels.data() + static_cast<std::size_t>(y) * rowPixelBytes;
        b.insert(b.end(), from, from + rowPixelBytes);
        b.resize(b.size() + rowBytes - rowPixelBytes, 0);
    }
    return b;
}

// Recognises the format by its first byte and returns other or too short files unchanged.
Bytes claimSize(Bytes file, std::uint32_t width, std::uint32_t height) {
    if (file.size() > 33 && file[0] == 0x89) {  // PNG: IHDR data at 16, its CRC at 29
        set32be(file, 16, width);
        set32be(file, 20, height);
        // Covers the chunk type at 12 and the 13 bytes of data. Without a new CRC a reader would
        // reject the header before it looks at the size.
        const auto crc = static_cast<std::uint32_t>(crc32(0, file.data() + 12, 17));
        set32be(file, 29, crc);
    } else if (file.size() > 4 && file[0] == 0xFF) {
        for (std::size_t at = 2; at + 9 < file.size();) {
            const std::uint8_t marker = file[at + 1];
            const std::size_t length = static_cast<std::size_t>(file[at + 2] << 8 | file[at + 3]);
            // The frame headers, which hold the size. C4, C8 and CC lie in the same range but mean
            // other segments.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                // Behind the marker, the length and the precision byte. The fields have 16 bits,
                // so 70000 would be stored as 4464.
                file[at + 5] = static_cast<std::uint8_t>(height >> 8);
                file[at + 6] = static_cast<std::uint8_t>(height);
                file[at + 7] = static_cast<std::uint8_t>(width >> 8);
                file[at + 8] = static_cast<std::uint8_t>(width);
                break;
            }
            // The length counts its own two bytes but not the two of the marker.
            at += 2 + length;
        }
    } else if (file.size() > 26 && file[0] == 'B') {
        // Behind the 14-byte file header and the 4-byte header size; these are the 32-bit fields
        // of headers of 40 bytes and more.
        set32le(file, 18, width);
        set32le(file, 22, height);
    }
    return file;
}

Bytes uniformPng(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    PngFixture f;
    f.width = width;
    f.height = height;
    // Three bytes a pixel, so the fixture's default type and depth must stand for 8-bit RGB.
    f.rows.resize(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < f.rows.size(); i += 3) {
        f.rows[i] = red;
        f.rows[i + 1] = green;
        f.rows[i + 2] = blue;
    }
    return writePng(f);
}

Bytes uniformJpeg(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    Bytes samples(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < samples.size(); i += 3) {
        samples[i] = red;
        samples[i + 1] = green;
        samples[i + 2] = blue;
    }
    // JPEG is lossy, so a decoded pixel may differ a little from the colour given.
    return writeJpeg(width, height, 3, samples, 90);
}

Bytes uniformBmp(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    BmpFixture f;
    f.width = width;
    f.height = height;
    f.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < f.pixels.size(); i += 3) {
        // BMP stores blue first, and writeBmp copies the pixel bytes as they are.
        f.pixels[i] = blue;
        f.pixels[i + 1] = green;
        f.pixels[i + 2] = red;
    }
    return writeBmp(f);
}

}  // namespace pivora::testing
