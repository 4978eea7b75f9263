#pragma once
// The striped JPEG job run on threads of its own, for the benchmarks and the
// tests: one picture's stripes and joined writes spread over threads, or many
// pictures' stripes from one queue. The program itself runs StripedJpegJob
// on the build's threads.
#include <optional>
#include <vector>

#include "imaging/image_encoding.h"

namespace pivora {

// The time each step took.
struct StripedJpegPhases {
    double parallelSeconds = 0;  // starting the threads, compressing and reading the stripes
    double planSeconds = 0;      // one thread: the joined lengths and where each stripe starts
    double writeSeconds = 0;     // in parallel: the joined, stuffed bytes; and joining the threads
    double assembleSeconds = 0;  // one thread: headers and every stripe's bytes into one stream
    double longestStripeSeconds = 0;  // the longest compression and reading of one stripe
};

// The stream of encodeJpeg(picture, packQuality) from `stripes` stripes
// (clamped to 1 .. the picture's MCU rows), compressed and then written
// joined on `threads` threads (0 or less: one a stripe, at most one a core;
// the calling thread is one of them). Nothing when the job gives nothing.
std::optional<JpegStream> encodeJpegInStripes(const Picture& picture, int packQuality, int stripes, int threads = 0,
                                              StripedJpegPhases* phases = nullptr);

// Several pictures' streams, each that of encodeJpegInStripes(picture,
// packQuality, stripesEach), made by `threads` threads (0 or less: one a
// core) from one queue of all the pictures' stripes in order; the thread
// that compresses a picture's last stripe joins that picture's stream, so no
// thread waits for another. Nothing for a picture that cannot be encoded so.
std::vector<std::optional<JpegStream>> encodeJpegsInStripes(const std::vector<const Picture*>& pictures,
                                                            int packQuality, int stripesEach, int threads = 0);

}  // namespace pivora
