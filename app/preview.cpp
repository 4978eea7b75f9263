/*
 * Paints the preview canvas by stretching a picture into a temporary block of rows and copying
 * that to the canvas, or by filling it white. Drawing leaves the screen reader's description
 * alone, so a caller that draws a picture sets it with describePreview.
 */
#include "app/preview.h"

#include <memory>
#include <new>

#include "app/ids.h"
#include "imaging/picture_scaling.h"
#include "platform/windows.h"

namespace pivora {

void drawPreview(const Picture& picture) {
    const Size size = canvasPictureSize(kMainWindow, kPreviewCanvas);
    if (size.width <= 0 || size.height <= 0) return;
    // Three bytes a pixel without padding: a canvas 640 wide has rows of 1920 bytes.
    const std::size_t stride = static_cast<std::size_t>(size.width) * 3;
    // Every byte is written by the stretch, so the rows start uninitialised.
    std::unique_ptr<std::uint8_t[]> rows(new (std::nothrow) std::uint8_t[stride * static_cast<std::size_t>(size.height)]);
    if (!rows || !stretchInto(picture, rows.get(), stride, size.width, size.height, 0)) return;
    drawCanvasRows(kMainWindow, kPreviewCanvas, 0, 0, size.width, size.height, rows.get(), stride);
}

void clearPreview() {
    const Size size = canvasPictureSize(kMainWindow, kPreviewCanvas);
    fillCanvasRect(kMainWindow, kPreviewCanvas, {0, 0, size.width, size.height}, 255, 255, 255);
    describePreview(u"");
}

void describePreview(std::u16string_view name) { setControlAccessibleDescription(kMainWindow, kPreviewCanvas, name); }

}  // namespace pivora
