#pragma once
// One picture's JPEG stream made on several threads: the picture is cut into
// stripes of whole MCU rows (16 rows with libjpeg's default 2 x 2 luminance
// sampling), every stripe is compressed by libjpeg as a picture of its own,
// and the stripes' entropy-coded segments are joined into the stream
// encodeJpeg writes for the whole picture, byte for byte.
//
// Why the join is exact: with the settings encodeJpeg uses (no smoothing, no
// restart markers, the standard Huffman tables, one sequential scan) every
// MCU's colour conversion, downsampling, DCT and quantisation read only that
// MCU's pixels, and the bottom edge is filled in the last stripe only, so each
// stripe's quantised blocks are those of the whole picture. What differs is
// entropy coding: a stripe's DC predictions start at 0, and its bits end with
// one-bits up to a whole byte. So for every stripe after the first, the DC
// difference of each component's first block is coded again against the
// last DC of that component in the stripe before; the bit strings are
// concatenated without the padding, and the 0xFF bytes are stuffed anew. The
// headers are the first stripe's, with the frame's height set to the whole
// picture's.
//
// To know a stripe's last DC values and where its bits end, libjpeg's entropy
// encoder is watched through its three methods (jpegint.h): each MCU's blocks
// pass by on the way to libjpeg's Huffman coder, and one MCU of known bits
// (every DC difference 0, every block empty) is coded after the last one,
// which ends the bits in a zero bit before the one-bits of padding. The
// tables, the first MCU's blocks and that closing MCU are checked against the
// stream; anything unexpected gives no stream, never a wrong one.
//
// The library's other ways in do not split the work: jpeg_write_raw_data
// takes downsampled planes but still transforms and codes them in one
// compressor, and jpeg_write_coefficients needs the quantised blocks, which
// libjpeg computes for no caller (so its colour conversion, downsampling and
// SIMD DCT and quantisation would have to be written again exactly), and then
// codes the whole scan on one thread.
#include <memory>
#include <optional>

#include "imaging/image_encoding.h"

namespace pivora {

// One picture's stream made stripe by stripe by whichever threads come to
// it: start, then compress every stripe once (on any threads, several at
// once), then, on the thread whose stripe was the last to end, join. The
// stream is that of encodeJpeg(picture, packQuality) for any stripe count,
// or nothing when encodeJpeg would give nothing or the compressor is not set
// up as described above. The picture must stay as it is until the join.
class StripedJpegJob {
public:
    StripedJpegJob();
    ~StripedJpegJob();
    StripedJpegJob(const StripedJpegJob&) = delete;
    StripedJpegJob& operator=(const StripedJpegJob&) = delete;

    // Lays the stripes out (clamped to 1 .. the picture's MCU rows); false
    // for an empty picture or when memory is short. Once, before the rest.
    bool start(const Picture& picture, int packQuality, int stripes);
    int stripes() const;

    // Stripe `index`; true when it was the last one to end, and the caller
    // then joins.
    bool compress(int index);

    // The whole stream, nothing when any stripe could not be made; the
    // stripes' memory goes with it. The same as planJoin, writeJoined of
    // every stripe and assemble, on the calling thread.
    std::optional<JpegStream> join();

    // The join in its three steps, for a caller that writes the joined
    // stripes on several threads: planJoin on one thread once every stripe
    // is compressed (false when one could not be made); then writeJoined of
    // every stripe once, on any threads, several at once (false when memory
    // is short); then assemble on one thread, which gives join's stream, or
    // nothing after any failure, and releases the stripes.
    bool planJoin();
    bool writeJoined(int index);
    std::optional<JpegStream> assemble();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The first row of stripe `index` of `stripes` (index == stripes gives the
// height): a multiple of the MCU height, 16.
int stripeStartRow(int height, int stripes, int index);

}  // namespace pivora
