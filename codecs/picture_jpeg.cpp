// JPEG decoding through libjpeg, straight into the Picture's rows as blue,
// green, red. CMYK and YCCK pictures pass through one CMYK row buffer.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

#include "codecs/jpeg_error_border.h"
#include "codecs/picture_decoders.h"

namespace pivora::detail {
namespace {

struct JpegErrorManager {
    JpegErrorBorder border;  // first, so libjpeg's pointer to it is a pointer to us
    bool ranOut = false;       // the data ended where more was looked for (a missing end marker included)
    bool damagedData = false;  // the entropy-coded data do not decode cleanly, or ended inside a scan
    unsigned scannedComponents = 0;  // one bit per component that a scan has carried
};

// Warnings are how libjpeg reports a cut or damaged file while it carries on
// with grey filler; we note them and reject the picture afterwards.
void noteJpegMessage(j_common_ptr info, int level) {
    if (level != -1) return;  // trace messages
    auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
    switch (info->err->msg_code) {
    case JWRN_JPEG_EOF: errors->ranOut = true; break;
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION: errors->damagedData = true; break;
    default: break;  // harmless oddities such as stray bytes between markers
    }
}

// Called by libjpeg between the rows and scans it reads: notes which
// components the current scan carries.
void noteScanComponents(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
    for (int i = 0; i < info->comps_in_scan; ++i) errors->scannedComponents |= 1u << info->cur_comp_info[i]->component_index;
}

// Whether every coefficient of every component has come in: then data that
// ran out lacked only what follows the picture, its end marker. Huffman data
// cut inside a scan show as damage (JWRN_HIT_MARKER) once a row needs the
// missing bits; a file cut between scans shows here, as a component that no
// scan carried or, in a progressive file, coefficients still short of their
// last bits. Arithmetic-coded data give zeros past their end without a
// warning, so there a cut cannot be told from a whole picture.
bool pictureDataComplete(const jpeg_decompress_struct& info, const JpegErrorManager& errors) {
    if (info.arith_code) return false;
    if (info.progressive_mode) {
        for (int c = 0; c < info.num_components; ++c) {
            for (int k = 0; k < DCTSIZE2; ++k) {
                if (info.coef_bits[c][k] != 0) return false;
            }
        }
        return true;
    }
    return errors.scannedComponents == (1u << info.num_components) - 1;
}

struct JpegJob {
    std::span<const std::uint8_t> bytes;
    std::optional<Size> required;
    DecodedPicture* out = nullptr;
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    jpeg_progress_mgr progress;
};

std::uint8_t mul255(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// Adobe's CMYK JPEGs store inverted inks; others store them as they are.
void cmykRowToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, int width, bool inverted) {
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        bgr[0] = mul255(y, k);
        bgr[1] = mul255(m, k);
        bgr[2] = mul255(c, k);
    }
}

// Only plain values live in this frame; the long jump lands here.
void runJpeg(JpegJob& job) {
    DecodedPicture& out = *job.out;
    jpeg_decompress_struct& info = job.info;
    info.err = useJpegErrorBorder(job.errors.border);
    job.errors.border.base.emit_message = noteJpegMessage;
    if (setjmp(job.errors.border.jump)) {
        jpeg_destroy_decompress(&info);
        out.picture = Picture{};
        if (out.error == PictureError::None) {
            if (job.errors.border.base.msg_code == JERR_OUT_OF_MEMORY) out.error = PictureError::OutOfMemory;
            else if (job.errors.border.base.msg_code == JERR_IMAGE_TOO_BIG) out.error = PictureError::TooLarge;
            else out.error = job.errors.ranOut ? PictureError::Truncated : PictureError::Corrupt;
        }
        return;
    }
    jpeg_create_decompress(&info);
    // The memory source inserts an end marker where the data end, with the
    // warning JWRN_JPEG_EOF.
    jpeg_mem_src(&info, job.bytes.data(), static_cast<unsigned long>(job.bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (job.errors.ranOut) {
        jpeg_destroy_decompress(&info);
        out.error = PictureError::Truncated;
        return;
    }
    noteScanComponents(reinterpret_cast<j_common_ptr>(&info));  // the first scan, read with the header
    job.progress.progress_monitor = noteScanComponents;
    info.progress = &job.progress;
    out.width = static_cast<int>(info.image_width);
    out.height = static_cast<int>(info.image_height);
    out.error = checkPictureSize(info.image_width, info.image_height, job.required);
    if (out.error != PictureError::None) {
        jpeg_destroy_decompress(&info);
        return;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    if (static_cast<int>(info.output_width) != out.width || static_cast<int>(info.output_height) != out.height ||
        info.output_components != (cmyk ? 4 : 3)) {
        jpeg_destroy_decompress(&info);
        out.error = PictureError::Unsupported;
        return;
    }
    JSAMPARRAY cmykRow = nullptr;  // owned by libjpeg's pool, released with it
    if (cmyk) cmykRow = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, info.output_width * 4, 1);
    out.picture = allocatePicture(out.width, out.height, 24);
    if (out.picture.empty()) {
        jpeg_destroy_decompress(&info);
        out.error = PictureError::OutOfMemory;
        return;
    }
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        if (cmyk) {
            if (jpeg_read_scanlines(&info, cmykRow, 1) != 1) break;
            cmykRowToBgr(cmykRow[0], out.picture.row(y), out.width, info.saw_Adobe_marker);
        } else {
            JSAMPROW row = out.picture.row(y);
            if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
        }
    }
    const bool complete = info.output_scanline == info.output_height;
    // A file that lacks only its end marker has every row and every
    // coefficient: it is the whole picture.
    const bool onlyEndMissing = job.errors.ranOut && pictureDataComplete(info, job.errors);
    // Whatever follows the last row (a missing end marker, trailing bytes)
    // does not change the picture, so the stream is not read further.
    jpeg_destroy_decompress(&info);
    if (!complete || (job.errors.ranOut && !onlyEndMissing) || job.errors.damagedData) {
        out.picture = Picture{};
        // A cut file also trips the damaged-data warnings once its filler starts.
        out.error = job.errors.ranOut || !job.errors.damagedData ? PictureError::Truncated : PictureError::Corrupt;
    }
}

}  // namespace

void decodeJpeg(std::span<const std::uint8_t> bytes, const std::optional<Size>& required,
                DecodedPicture& out) {
    JpegJob job{};
    job.bytes = bytes;
    job.required = required;
    job.out = &out;
    out.format = PictureFormat::Jpeg;
    runJpeg(job);
}

}  // namespace pivora::detail
