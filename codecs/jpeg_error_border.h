#pragma once
// libjpeg's error border, for the JPEG reader here and the encoder of
// imaging/. libjpeg reports a fatal error by calling its error exit, which
// must not return: this one jumps back to a landing place, and no message is
// written anywhere.
//
//     JpegErrorBorder errors;
//     info.err = useJpegErrorBorder(errors);
//     if (setjmp(errors.jump)) {
//         jpeg_destroy_compress(&info);  // libjpeg failed; errors.base.msg_code says why
//         return false;
//     }
//     jpeg_create_compress(&info);
//     ...
//
// Each caller sets the landing place itself, in the frame that makes the
// libjpeg calls (a jump into a frame that has returned goes nowhere), and
// keeps only plain values in that frame, since the jump runs no destructors.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

namespace pivora {

struct JpegErrorBorder {
    jpeg_error_mgr base;  // first, so libjpeg's pointer to it is a pointer to the border
    std::jmp_buf jump;
};

// Makes `border` libjpeg's standard error manager with the jump as its error
// exit and nowhere to write messages; returns what goes into the compressor's
// or decompressor's `err`. A caller that wants to hear of warnings sets its
// own `emit_message` afterwards.
jpeg_error_mgr* useJpegErrorBorder(JpegErrorBorder& border);

}  // namespace pivora
