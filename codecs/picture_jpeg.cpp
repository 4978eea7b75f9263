// JPEG decoding through libjpeg, straight into the Picture's rows as blue,
// green, red. CMYK and YCCK pictures pass through one CMYK row buffer.
#include <algorithm>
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
    PictureError stop = PictureError::None;  // why the progress hook stopped the decoding
    const std::atomic<bool>* cancel = nullptr;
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
// components the current scan carries, and stops a picture of more scans
// than any real one has, or one whose decoding the caller cancels.
void noteScanComponents(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
    if (info->input_scan_number > kMaxJpegScans) errors->stop = PictureError::TooManyScans;
    if (errors->cancel != nullptr && errors->cancel->load(std::memory_order_relaxed)) errors->stop = PictureError::Cancelled;
    if (errors->stop != PictureError::None) std::longjmp(errors->border.jump, 1);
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

// A file read a piece at a time, with jpeg_mem_src's rules: where the data
// end an end marker is inserted, with the warning JWRN_JPEG_EOF, and a skip
// past the end lands in such markers. libjpeg stops reading at the end of
// the picture, so bytes after it are never read; a skipped segment is not
// read either.
constexpr std::size_t kJpegPiece = 64 * 1024;

struct JpegPieces {
    jpeg_source_mgr base;  // first, so libjpeg's pointer to it is a pointer to us
    const PictureSource* source = nullptr;
    std::uint64_t position = 0;  // of the next piece in the file
    std::uint8_t* buffer = nullptr;  // kJpegPiece bytes
};

constexpr JOCTET kInsertedEnd[2] = {0xFF, JPEG_EOI};

void startPieces(j_decompress_ptr) {}
void endPieces(j_decompress_ptr) {}

boolean fillPiece(j_decompress_ptr info) {
    auto* src = reinterpret_cast<JpegPieces*>(info->src);
    const std::uint64_t left = src->source->size - src->position;
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(left, kJpegPiece));
    if (length == 0 || !readSource(*src->source, src->position, std::span(src->buffer, length))) {
        if (length != 0) src->position = src->source->size;  // a failed read ends the data
        WARNMS(info, JWRN_JPEG_EOF);
        src->base.next_input_byte = kInsertedEnd;
        src->base.bytes_in_buffer = 2;
        return TRUE;
    }
    src->position += length;
    src->base.next_input_byte = src->buffer;
    src->base.bytes_in_buffer = length;
    return TRUE;
}

void skipPieces(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    auto* src = reinterpret_cast<JpegPieces*>(info->src);
    auto skip = static_cast<std::uint64_t>(count);
    if (skip > src->base.bytes_in_buffer) {
        // Past the piece at hand: the file's position moves on, unread.
        skip -= src->base.bytes_in_buffer;
        src->base.bytes_in_buffer = 0;
        const std::uint64_t left = src->source->size - src->position;
        if (skip <= left) {
            src->position += skip;
            return;
        }
        skip -= left;
        src->position = src->source->size;
        while (skip > src->base.bytes_in_buffer) {
            skip -= src->base.bytes_in_buffer;
            fillPiece(info);
        }
    }
    src->base.next_input_byte += skip;
    src->base.bytes_in_buffer -= static_cast<std::size_t>(skip);
}

struct JpegJob {
    const PictureSource* source = nullptr;
    JpegPieces pieces;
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
        if (job.errors.stop != PictureError::None) {
            out.error = job.errors.stop;
        } else if (out.error == PictureError::None) {
            if (job.errors.border.base.msg_code == JERR_OUT_OF_MEMORY) out.error = PictureError::OutOfMemory;
            else if (job.errors.border.base.msg_code == JERR_IMAGE_TOO_BIG) out.error = PictureError::TooLarge;
            else out.error = job.errors.ranOut ? PictureError::Truncated : PictureError::Corrupt;
        }
        return;
    }
    jpeg_create_decompress(&info);
    // The memory source inserts an end marker where the data end, with the
    // warning JWRN_JPEG_EOF; the pieces do the same.
    const PictureSource& source = *job.source;
    if (const std::uint8_t* whole = viewSource(source, 0, static_cast<std::size_t>(source.size))) {
        jpeg_mem_src(&info, whole, static_cast<unsigned long>(source.size));
    } else {
        job.pieces.buffer = static_cast<std::uint8_t*>(
            (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, kJpegPiece));
        job.pieces.source = &source;
        job.pieces.base.init_source = startPieces;
        job.pieces.base.fill_input_buffer = fillPiece;
        job.pieces.base.skip_input_data = skipPieces;
        job.pieces.base.resync_to_restart = jpeg_resync_to_restart;
        job.pieces.base.term_source = endPieces;
        info.src = &job.pieces.base;
    }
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
    out.picture = newPicture(source, out.width, out.height, 24);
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

void decodeJpeg(const PictureSource& source, const std::optional<Size>& required, DecodedPicture& out) {
    JpegJob job{};
    job.source = &source;
    job.errors.cancel = source.cancel;
    job.required = required;
    job.out = &out;
    out.format = PictureFormat::Jpeg;
    runJpeg(job);
}

}  // namespace pivora::detail
