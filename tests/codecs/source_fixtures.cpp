/*
 * Builds encoded pictures in memory for the decoder tests. WebP, TIFF and HEIF files come out of
 * their own libraries, while the JPEG and PNG functions take a finished file and splice segments
 * or a chunk in at a fixed offset near its start. Two byte-order helpers serve the EXIF block, the
 * JPEG segment lengths and the PNG fields alike. Nothing is shared between calls except the
 * temporary path that writeTiff uses.
 */
#include "tests/codecs/source_fixtures.h"

#include <lcms2.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pivora::testing {
namespace {

void putU16(Bytes& out, unsigned v, bool bigEndian) {
    if (bigEndian) out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}

// Orders the two halves here and leaves the bytes within each half to putU16, so both must get the
// same order: 8 becomes 00 00 00 08 or 08 00 00 00.
void putU32(Bytes& out, std::uint32_t v, bool bigEndian) {
    if (bigEndian) {
        putU16(out, v >> 16, true);
        putU16(out, v & 0xFFFF, true);
    } else {
        putU16(out, v & 0xFFFF, false);
        putU16(out, v >> 16, false);
    }
}

// A JPEG opens with a two-byte start marker that must stay first, so the input needs at least two
// bytes. The new segments land ahead of those the encoder wrote.
Bytes withSegmentsAfterStart(const Bytes& jpeg, const Bytes& segments) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segments.begin(), segments.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

void addSegment(Bytes& out, std::uint8_t marker, const Bytes& body) {
    out.insert(out.end(), {0xFF, marker});
    // The length counts its own two bytes but not the marker: the 44-byte EXIF body is stored as
    // 46. A body may therefore hold at most 65533 bytes.
    putU16(out, static_cast<unsigned>(body.size() + 2), true);
    out.insert(out.end(), body.begin(), body.end());
}

// Called by libheif with the encoded data; user is the vector given to heif_context_write.
heif_error writeToBytes(heif_context*, const void* data, size_t size, void* user) {
    auto* out = static_cast<Bytes*>(user);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

Bytes losslessWebp(int width, int height, const Bytes& samples, bool alpha) {
    std::uint8_t* encoded = nullptr;
    // The stride is the byte length of a packed row. libwebp allocates the output, so it is copied
    // into a vector and then given back with WebPFree.
    const size_t size = alpha ? WebPEncodeLosslessRGBA(samples.data(), width, height, width * 4, &encoded)
                              : WebPEncodeLosslessRGB(samples.data(), width, height, width * 3, &encoded);
    Bytes out(encoded, encoded + size);
    WebPFree(encoded);
    return out;
}

Bytes withWebpProfile(const Bytes& webp, const Bytes& icc) {
    const WebPData in = {webp.data(), webp.size()};
    WebPMux* mux = WebPMuxCreate(&in, 1);
    const WebPData profile = {icc.data(), icc.size()};
    // Carrying an ICCP chunk moves the assembled file to the extended layout with a VP8X header,
    // which the oversized WebP test patches.
    WebPMuxSetChunk(mux, "ICCP", &profile, 1);
    WebPData assembled{};
    WebPMuxAssemble(mux, &assembled);
    Bytes out(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return out;
}

Bytes writeTiff(const TiffFixture& f) {
    // The process id keeps parallel test processes apart; calls within one process reuse the name,
    // so they must not overlap.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("pivora-fixture-" + std::to_string(::getpid()) + ".tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    const int samples = f.alpha ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, f.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, f.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, f.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, f.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, f.orientation);
    // Seven rows per strip spread a 23-row picture over four strips (7, 7, 7, 2), so readers must
    // cross strip ends.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 7);
    if (f.alpha) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (!f.icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(f.icc.size()), f.icc.data());
    const std::size_t rowSamples = static_cast<std::size_t>(f.width) * samples;
    Bytes row(rowSamples * (f.bits / 8));
    for (int y = 0; y < f.height; ++y) {
        for (std::size_t i = 0; i < rowSamples; ++i) {
            const std::uint16_t v = f.samples[static_cast<std::size_t>(y) * rowSamples + i];
            // libtiff's plain "w" mode writes the machine's own byte order, so the sample is
            // copied in as it lies in memory.
            if (f.bits == 16) std::memcpy(row.data() + 2 * i, &v, 2);
            else row[i] = static_cast<std::uint8_t>(v);
        }
        TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    // Closing flushes the last strip and the directory, so the file is read back after it.
    TIFFClose(tif);
    std::ifstream in(path, std::ios::binary);
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return out;
}

Bytes heifPicture(int width, int height, const Bytes& rgb, const Bytes& icc, bool av1) {
    Bytes out;
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, av1 ? heif_compression_AV1 : heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(context);
        return out;
    }
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // The plane's stride may exceed width * 3, so rows are copied one at a time.
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, rgb.data() + static_cast<std::size_t>(y) * width * 3,
                    static_cast<std::size_t>(width) * 3);
    if (!icc.empty()) heif_image_set_raw_color_profile(image, "prof", icc.data(), icc.size());
    heif_context_encode_image(context, image, encoder, nullptr, nullptr);
    heif_writer writer{1, writeToBytes};
    heif_context_write(context, &writer, &out);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return out;
}

Bytes withExifOrientation(const Bytes& jpeg, int orientation, bool bigEndian) {
    // Offsets in the block count from the byte-order mark after these six bytes, so 8 lands just
    // past the eight-byte header.
    Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
    if (bigEndian) exif.insert(exif.end(), {'M', 'M', 0, '*'});
    else exif.insert(exif.end(), {'I', 'I', '*', 0});
    putU32(exif, 8, bigEndian);             // the first directory
    putU16(exif, 2, bigEndian);             // two entries: a resolution unit before the orientation
    // An entry is tag, type (3: SHORT), count and a four-byte value field. A SHORT fills the
    // field's first two bytes in either order, hence the zero after it: orientation 6 is 00 06 00
    // 00 or 06 00 00 00.
    putU16(exif, 0x0128, bigEndian);
    putU16(exif, 3, bigEndian);
    putU32(exif, 1, bigEndian);
    putU16(exif, 2, bigEndian);
    putU16(exif, 0, bigEndian);
    putU16(exif, 0x0112, bigEndian);
    putU16(exif, 3, bigEndian);
    putU32(exif, 1, bigEndian);
    putU16(exif, static_cast<unsigned>(orientation), bigEndian);
    putU16(exif, 0, bigEndian);
    putU32(exif, 0, bigEndian);             // no next directory
    Bytes segments;
    addSegment(segments, 0xE1, exif);
    return withSegmentsAfterStart(jpeg, segments);
}

Bytes withJpegProfile(const Bytes& jpeg, const Bytes& icc, std::size_t chunkBytes) {
    // Rounds up: 250 bytes in chunks of 100 give 3 (100, 100, 50). The count is stored in one
    // byte, so it must stay within 255, and an empty profile adds no segment.
    const std::size_t chunks = (icc.size() + chunkBytes - 1) / chunkBytes;
    Bytes segments;
    for (std::size_t i = 0; i < chunks; ++i) {
        Bytes body = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0,
                      static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(chunks)};
        const auto from = icc.begin() + static_cast<std::ptrdiff_t>(i * chunkBytes);
        body.insert(body.end(), from, from + static_cast<std::ptrdiff_t>(std::min(chunkBytes, icc.size() - i * chunkBytes)));
        addSegment(segments, 0xE2, body);
    }
    return withSegmentsAfterStart(jpeg, segments);
}

Bytes withPngProfile(const Bytes& png, const Bytes& icc) {
    uLongf packedSize = compressBound(static_cast<uLong>(icc.size()));
    Bytes packed(packedSize);
    compress(packed.data(), &packedSize, icc.data(), static_cast<uLong>(icc.size()));
    packed.resize(packedSize);
    Bytes chunk = {'i', 'C', 'C', 'P', 'P', '3', 0, 0};
    chunk.insert(chunk.end(), packed.begin(), packed.end());
    Bytes out(png.begin(), png.begin() + 33);  // the signature and IHDR
    // The length leaves out the four type letters, while the CRC below covers them along with the
    // data.
    putU32(out, static_cast<std::uint32_t>(chunk.size() - 4), true);
    out.insert(out.end(), chunk.begin(), chunk.end());
    putU32(out, static_cast<std::uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))), true);
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

Bytes srgbProfile() {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    // A null buffer asks lcms2 for the size alone; the second call fills the vector.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes out(size);
    cmsSaveProfileToMem(profile, out.data(), &size);
    cmsCloseProfile(profile);
    return out;
}

Bytes displayP3Profile() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // Order of lcms2's type 4: exponent, scale, offset, slope of the straight part, and the input
    // where the power part begins.
    const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // The profile holds its own copies of the curve, so the one curve passed three times is freed
    // once.
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes out(size);
    cmsSaveProfileToMem(profile, out.data(), &size);
    cmsCloseProfile(profile);
    return out;
}

}  // namespace pivora::testing
