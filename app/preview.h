#pragma once
// The preview canvas of the main window: a slot's picture stretched to the
// whole canvas, or white.
#include <string_view>

#include "core/picture.h"

namespace pivora {

// Stretches the picture to the canvas's whole off-screen picture (its size in
// physical pixels): area averaging for 24-bit pictures, Mitchell resampling
// for 32-bit ones, whose alpha is ignored, never blended; the rows are
// shared out over every core. Nothing is drawn when the canvas has no area or
// memory is short.
void drawPreview(const Picture& picture);

// Fills the whole canvas white; its description for screen readers empties.
void clearPreview();

// What a screen reader says the preview shows: the picture's file name.
void describePreview(std::u16string_view name);

}  // namespace pivora
