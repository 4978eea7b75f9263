/*
 * Replaces two of libjpeg's standard handlers, so fatal errors jump to the caller's setjmp and
 * messages vanish.
 */
#include "codecs/jpeg_error_border.h"

namespace pivora {
namespace {

[[noreturn]] void jumpToBorder(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrorBorder*>(info->err)->jump, 1);
}

void writeNothing(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* useJpegErrorBorder(JpegErrorBorder& border) {
    jpeg_error_mgr* manager = jpeg_std_error(&border.base);
    // Must follow jpeg_std_error, which sets every handler and would overwrite these.
    border.base.error_exit = jumpToBorder;
    border.base.output_message = writeNothing;
    return manager;
}

}  // namespace pivora
