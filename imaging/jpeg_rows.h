#pragma once
// Within imaging/: a run of a picture's rows compressed as a picture of its
// own, exactly as encodeJpeg compresses a whole picture, with a look at the
// compressor once it has started.
#include <optional>

#include "imaging/image_encoding.h"

namespace pivora {

// Called with the libjpeg compressor (a j_compress_ptr) right after
// jpeg_start_compress, before the first row; it may replace the compressor's
// methods. libjpeg's error exit may leave it.
using CompressorStarted = void (*)(void* compressor, void* context);

// Rows firstRow .. firstRow + rows - 1 of the picture as one stream (the
// picture's whole height gives encodeJpeg's stream); nothing for rows
// outside the picture or any libjpeg failure.
std::optional<JpegStream> encodeRows(const Picture& picture, int firstRow, int rows, int packQuality,
                                     CompressorStarted started, void* context);

}  // namespace pivora
