#pragma once

namespace pivora {

// Prints, in one run, the preview stretch against one plain read pass over
// the picture (into 1020 x 573, and into the canvas of a maximized window on
// 1920 x 1080 on one thread, two and `cores`), the libpng path of the PNG
// decoder against its fast path (RGB and RGBA), decoding against the bare
// library decode of the same bytes, and decoding sixteen PNG files on `cores`
// threads against one (0 = the machine's core count). Ratios of medians; bare
// times follow in brackets.
void runImagingBenchmarks(int cores);

}  // namespace pivora
