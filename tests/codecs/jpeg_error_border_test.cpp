// libjpeg's error border, which the reader and the encoder share: a fatal
// error lands at the caller's setjmp with its reason, and libjpeg writes
// nothing to the terminal, not even its warnings.
#include "codecs/jpeg_error_border.h"

#include <gtest/gtest.h>
#include <jerror.h>

#include <cstdlib>
#include <string>

namespace pivora {
namespace {

// Only plain values in this frame, as the border asks.
int writeARowBeforeStarting() {
    jpeg_compress_struct info{};
    JpegErrorBorder errors;
    info.err = useJpegErrorBorder(errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return errors.base.msg_code;
    }
    jpeg_create_compress(&info);
    JSAMPLE pixels[3] = {1, 2, 3};
    JSAMPROW row = pixels;
    jpeg_write_scanlines(&info, &row, 1);  // not started: a fatal error
    jpeg_destroy_compress(&info);
    return 0;
}

TEST(JpegErrorBorder, AFatalErrorLandsAtTheCallersSetjmpWithItsReasonAndWritesNothing) {
    ::testing::internal::CaptureStderr();
    const int reason = writeARowBeforeStarting();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(reason, JERR_BAD_STATE);
}

// Eight pixels at the coarsest quality: 16-bit quantisation tables, of which
// libjpeg tells in a message ("Caution: quantization tables are too coarse
// for baseline JPEG"). With `border` false, libjpeg's standard manager.
bool compressCoarsely(bool border) {
    jpeg_compress_struct info{};
    JpegErrorBorder errors;
    info.err = border ? useJpegErrorBorder(errors) : jpeg_std_error(&errors.base);
    unsigned char* buffer = nullptr;  // jpeg_mem_dest's, freed by the caller of libjpeg
    unsigned long size = 0;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 8;
    info.image_height = 1;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 1, FALSE);
    jpeg_start_compress(&info, TRUE);
    JSAMPLE pixels[8 * 3] = {};
    JSAMPROW row = pixels;
    jpeg_write_scanlines(&info, &row, 1);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return size > 0;
}

TEST(JpegErrorBorder, LibjpegsMessagesAreWrittenNowhere) {
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(compressCoarsely(false));
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "") << "libjpeg's own manager writes the message";
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(compressCoarsely(true));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace pivora
