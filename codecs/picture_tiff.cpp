// TIFF through libtiff, from memory, the first picture of the file. Plain
// RGB, RGBA and grey pictures of 8 or 16 bits a sample in strips are read
// row by row (16-bit samples rounded to 8 bits); every other kind libtiff
// knows (palettes, YCbCr, CMYK, separate planes, tiles, other depths) goes
// through its RGBA reader. An associated (premultiplied) alpha is taken back
// to a plain one. libtiff's messages stay with this file's handle, and it
// takes no single block of memory larger than the picture could need.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/picture_decoders.h"
#include "codecs/source_decoders.h"

namespace pivora::detail {
namespace {

// The handle that every libtiff callback here gets back. It only views the caller's bytes, which
// have to outlive the TIFF. Both flags are set and never cleared, so a problem during opening
// still counts when the rows have been read.
struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    std::uint64_t position = 0;
    bool ranOut = false;  // a read asked for bytes past the end
    bool failed = false;  // libtiff reported an error
};

// Copies what is left and returns that count, so a short read is no failure by itself. With 10
// bytes, position 8 and size 4, it copies 2, sets ranOut and ends at position 10. A position past
// the end counts as nothing left, which keeps the subtraction from wrapping.
tmsize_t readMemory(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size < 0) return -1;
    const std::uint64_t left = file->position < file->bytes.size() ? file->bytes.size() - file->position : 0;
    const std::uint64_t n = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(size));
    if (n < static_cast<std::uint64_t>(size)) file->ranOut = true;
    if (n > 0) std::memcpy(buffer, file->bytes.data() + file->position, n);
    file->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t) { return -1; }

// A target past the end is accepted; the next read there finds nothing and sets ranOut. Only a sum
// that would wrap 64 bits is refused, with the position left as it was.
toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    std::uint64_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->bytes.size() : 0;
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    file->position = base + offset;
    return file->position;
}

// The bytes belong to the caller of decodeTiff, so closing has nothing to release.
int closeNothing(thandle_t) { return 0; }
toff_t sizeOf(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }

// Keeps only the fact that an error happened. The readers look at this flag because libtiff can
// report an error and still return success.
int noteError(TIFF*, void* user, const char*, const char*, va_list) {
    static_cast<MemoryFile*>(user)->failed = true;
    return 1;  // handled: nothing is printed
}

// Warnings leave failed alone, so a file with odd but readable tags still decodes.
int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// ranOut is tested first: a cut file usually makes libtiff report an error as well, and the
// missing bytes are the more exact cause.
PictureError readFailure(const MemoryFile& file) { return file.ranOut ? PictureError::Truncated : PictureError::Corrupt; }

// Rounds to the nearest of 256 levels: 128 gives 0, 129 gives 1 and 65535 gives 255. The largest
// sum, 16744192, fits 32 bits.
std::uint8_t toByte(std::uint16_t sample) { return static_cast<std::uint8_t>((sample * 255u + 32767u) / 65535u); }

// A premultiplied colour sample back to a plain one.
std::uint8_t unpremultiplied(unsigned colour, unsigned alpha) {
    // A fully transparent pixel has no colour to recover, and dividing by its alpha would be a
    // division by zero.
    if (alpha == 0) return 0;
    // Colour 64 under alpha 128 gives (16320 + 64) / 128 = 128. A colour above its alpha, such as
    // 200 under 100, would give 510 and is held at 255.
    return static_cast<std::uint8_t>(std::min(255u, (colour * 255u + alpha / 2) / alpha));
}

struct Layout {
    std::uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, format = SAMPLEFORMAT_UINT;
    bool alpha = false, associated = false;
};

Layout layoutOf(TIFF* tif) {
    Layout l;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
    // Photometric has no default in libtiff. The value put here matches neither case in plainRows,
    // so such a file goes to the RGBA reader.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) l.photometric = 0xFFFF;
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    // The array belongs to libtiff and must not be freed. Only its first entry is looked at;
    // plainRows turns away pictures with more than one extra sample.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra != nullptr) {
        l.alpha = true;
        l.associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    return l;
}

// Whether the rows can be read as they are: RGB or grey, one plane, strips,
// whole numbers of 8 or 16 bits, at most one extra sample, the alpha.
bool plainRows(TIFF* tif, const Layout& l) {
    const int colours = l.photometric == PHOTOMETRIC_RGB ? 3 : l.photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
    // RGB passes with 3 samples, or 4 with alpha; grey with 1, or 2 with alpha. With a single
    // sample the planar setting makes no difference, so either value is taken.
    return colours != 0 && !TIFFIsTiled(tif) && (l.bits == 8 || l.bits == 16) && l.format == SAMPLEFORMAT_UINT &&
           (l.samples == colours || (l.samples == colours + 1 && l.alpha)) &&
           (l.planar == PLANARCONFIG_CONTIG || l.samples == 1);
}

// Writes blue, green, red and, with alpha, a fourth byte. The alpha argument sets the output step,
// so it must agree with the 32 or 24 bits the picture was allocated with. 16-bit samples become
// bytes before the alpha is divided out.
template <typename Sample>
void rowToPicture(const Sample* in, std::uint8_t* out, int width, const Layout& l, bool alpha) {
    const auto byte = [](Sample s) {
        if constexpr (sizeof(Sample) == 2) return toByte(s);
        else return static_cast<std::uint8_t>(s);
    };
    const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK;
    for (int x = 0; x < width; ++x, in += l.samples, out += alpha ? 4 : 3) {
        std::uint8_t r = byte(in[0]), g = grey ? r : byte(in[1]), b = grey ? r : byte(in[2]);
        if (alpha) {
            // Alpha follows the colours: index 1 after a single grey sample, index 3 after RGB.
            const std::uint8_t a = byte(in[grey ? 1 : 3]);
            if (l.associated) {
                r = unpremultiplied(r, a);
                g = unpremultiplied(g, a);
                b = unpremultiplied(b, a);
            }
            out[3] = a;
        }
        out[0] = b;
        out[1] = g;
        out[2] = r;
    }
}

PictureError readPlainRows(TIFF* tif, const Layout& l, MemoryFile& file, SourcePicture& out,
                           const std::atomic<bool>* cancel) {
    const std::uint64_t lineBytes = TIFFScanlineSize64(tif);
    // rowToPicture trusts the width and sample count, so a shorter line would be read past its
    // end. A row of 100 pixels with 4 samples of 16 bits needs 800 bytes.
    if (lineBytes < static_cast<std::uint64_t>(out.width) * l.samples * (l.bits / 8)) return PictureError::Corrupt;
    std::vector<std::uint8_t> line(lineBytes + 1);
    // Rows are asked for in rising order because compressed strips decode forwards; stepping back
    // would make libtiff start the strip again.
    for (int y = 0; y < out.height; ++y) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return PictureError::Cancelled;
        if (TIFFReadScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0) != 1) return readFailure(file);
        if (l.bits == 16) {
            // The copy gives properly aligned 16-bit values; libtiff has already put them in the
            // machine's byte order.
            std::vector<std::uint16_t> samples(lineBytes / 2);
            std::memcpy(samples.data(), line.data(), samples.size() * 2);
            rowToPicture(samples.data(), out.picture.row(y), out.width, l, l.alpha);
        } else {
            rowToPicture(line.data(), out.picture.row(y), out.width, l, l.alpha);
        }
    }
    // Every row may have been returned and the picture is still refused if an error was reported.
    // ranOut alone does not refuse it here, it only selects which error is given.
    return file.failed ? readFailure(file) : PictureError::None;
}

// Decodes the whole picture into a temporary raster of 4 bytes a pixel, then repacks it. Expects
// out.width and out.height to be set and checked already.
PictureError readThroughRgba(TIFF* tif, MemoryFile& file, SourcePicture& out) {
    char message[1024];
    TIFFRGBAImage image;
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 0, message))
        return file.ranOut ? PictureError::Truncated : PictureError::Unsupported;
    // libtiff would otherwise deliver the rows bottom up. With both orientations equal it flips
    // nothing, and raster row 0 is the first stored row.
    image.req_orientation = image.orientation;  // the rows as stored; the orientation is applied afterwards
    const bool alpha = image.alpha != 0;
    const bool associated = image.alpha == EXTRASAMPLE_ASSOCALPHA;
    // The width is widened before multiplying so the product is not computed in int, and nothrow
    // turns a failed allocation into the null tested next.
    std::unique_ptr<std::uint32_t[]> raster(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(out.width) * out.height]);
    if (!raster) {
        // After a successful begin, each way out has to end the image, or its tables leak.
        TIFFRGBAImageEnd(&image);
        return PictureError::OutOfMemory;
    }
    const int got = TIFFRGBAImageGet(&image, raster.get(), static_cast<std::uint32_t>(out.width),
                                     static_cast<std::uint32_t>(out.height));
    TIFFRGBAImageEnd(&image);
    // The image was begun with stop-on-error off, so libtiff may carry on past a damaged strip and
    // report success; the failed flag catches that.
    if (!got || file.failed) return readFailure(file);
    out.picture = allocatePicture(out.width, out.height, alpha ? 32 : 24);
    if (out.picture.empty()) return PictureError::OutOfMemory;
    for (int y = 0; y < out.height; ++y) {
        const std::uint32_t* in = raster.get() + static_cast<std::size_t>(y) * out.width;
        std::uint8_t* to = out.picture.row(y);
        for (int x = 0; x < out.width; ++x, to += alpha ? 4 : 3) {
            const std::uint32_t p = in[x];
            unsigned r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p);
            if (alpha) {
                const unsigned a = TIFFGetA(p);
                if (associated) {
                    r = unpremultiplied(r, a);
                    g = unpremultiplied(g, a);
                    b = unpremultiplied(b, a);
                }
                to[3] = static_cast<std::uint8_t>(a);
            }
            to[0] = static_cast<std::uint8_t>(b);
            to[1] = static_cast<std::uint8_t>(g);
            to[2] = static_cast<std::uint8_t>(r);
        }
    }
    return PictureError::None;
}

}  // namespace

// Checks the size before any pixel memory is taken, then fills the extras, then picks a reader.
// The extras and the dimensions can therefore be set even when out.error reports a failure.
void decodeTiff(std::span<const std::uint8_t> bytes, SourcePicture& out, SourceExtras& extras,
                    const std::atomic<bool>* cancel) {
    out.format = SourceFormat::Tiff;
    // Declared before tif so that it is destroyed after it: TIFFClose still uses this handle.
    MemoryFile file{bytes};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        out.error = PictureError::OutOfMemory;
        return;
    }
    // Set before opening, since opening already reads the first directory and can report errors.
    TIFFOpenOptionsSetErrorHandlerExtR(options, noteError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, &file);
    // No strip or table of the first picture needs more than the largest
    // picture's 16-bit samples with alpha.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxPicturePixels) * 8);
    // "m": no mapping, every read goes through readMemory, which notes a cut file.
    const std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("picture", "rm", &file, readMemory, writeNothing,
                                                                  seekMemory, closeNothing, sizeOf, nullptr, nullptr,
                                                                  options));
    // libtiff has taken over the settings by now, so the options are freed at once, whether or not
    // the open succeeded.
    TIFFOpenOptionsFree(options);
    if (!tif) {
        out.error = readFailure(file);
        return;
    }
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    // Clamped so a huge side is not reported as negative: 4294967295 becomes 2147483647. The check
    // below uses the unclamped values.
    out.width = static_cast<int>(std::min<std::uint32_t>(width, INT32_MAX));
    out.height = static_cast<int>(std::min<std::uint32_t>(height, INT32_MAX));
    // Each side alone first: the product of two 32-bit sides may not fit the check's arithmetic.
    out.error = width > kMaxPicturePixels || height > kMaxPicturePixels ? PictureError::TooLarge
                                                                        : checkPictureSize(width, height, std::nullopt);
    if (out.error != PictureError::None) return;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    // Only recorded; the pixels stay as stored. Values outside 1 to 8 count as 1, the upright
    // case.
    extras.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    std::uint32_t iccBytes = 0;
    void* icc = nullptr;
    // The profile memory is libtiff's and goes away with tif, hence the copy. One above the limit
    // is left out without failing the picture.
    if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &iccBytes, &icc) && icc != nullptr && iccBytes <= kMaxIccBytes) {
        const auto* begin = static_cast<const std::uint8_t*>(icc);
        extras.colour.icc.assign(begin, begin + iccBytes);
    }
    const Layout layout = layoutOf(tif.get());
    if (plainRows(tif.get(), layout)) {
        out.picture = allocatePicture(out.width, out.height, layout.alpha ? 32 : 24);
        out.error = out.picture.empty() ? PictureError::OutOfMemory : readPlainRows(tif.get(), layout, file, out, cancel);
    } else {
        out.error = readThroughRgba(tif.get(), file, out);
    }
    // Drops rows already written before a failure or a cancel, so no half-filled picture is handed
    // out.
    if (out.error != PictureError::None) out.picture = Picture{};
}

}  // namespace pivora::detail
