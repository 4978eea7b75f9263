#pragma once
// The Fit picture window (window 5): a picture of any size shown whole with a
// 16:9 frame over it that the user moves and sizes, the part outside the frame
// darkened, and a live preview of what the slot will show. OK makes the
// 3840 x 2160 picture of the frame's content on a worker thread and fills the
// slot with it, named after the file.
#include <span>
#include <string>

#include "app/desktop_state.h"
#include "app/main_loop.h"
#include "imaging/picture_fit.h"

namespace pivora {

// ---- the frame's rules (source pixels of the upright picture) ------------------

// The frame keeps the pack's shape; it is never wider than the picture
// allows, nor narrower than this part of the widest frame (or 16 pixels).
inline constexpr double kSmallestFramePart = 0.05;
// An arrow key moves the frame by this part of the widest frame's width;
// with Shift ten times as far. + and - size it by this factor.
inline constexpr double kFrameStep = 0.01;
inline constexpr double kFrameSizeFactor = 1.1;

struct FrameLimits {
    Size picture;
    double widest = 0;    // the widest 16:9 frame inside the picture
    double narrowest = 0;
};
FrameLimits frameLimits(Size picture);

// The frame with the width given (clamped to the limits), the same centre,
// moved back inside the picture where it would reach out of it.
FitFrame frameOfWidth(const FitFrame& frame, double width, const FrameLimits& limits);
// The frame moved by (dx, dy), stopped at the picture's edges.
FitFrame movedFrame(const FitFrame& frame, double dx, double dy, const FrameLimits& limits);
// The frame with one corner fixed at (anchorX, anchorY) and the opposite one
// as near the point (x, y) as the shape and the picture allow.
FitFrame frameFromCorner(double anchorX, double anchorY, double x, double y, const FrameLimits& limits);

// Whether the frame holds fewer source pixels than the pack's picture, so the
// picture is enlarged.
bool frameEnlarges(const FitFrame& frame);

// ---- the window ------------------------------------------------------------------

// Edit > Fit picture…: the open dialog for one picture, then the window for
// the selected slot (slot 1 when none is selected).
void fitPictureCommand(DesktopState& state, const Event& event);

// Opens the window to fit the picture into the slot and reads the picture on
// a worker; the window fills when PictureRead arrives, and Cancel meanwhile
// drops the read. A picture that cannot be read gets tReqFITFAILED with the
// reason and the file's name, and the window closes. False when the window
// was not opened.
bool openFitWindow(DesktopState& state, const std::u16string& path, int slot);

// Opens the window for the next picture waiting to be fitted (offered while
// pictures were added), unless a window is open or pictures are being added.
void fitNextWaitingPicture(DesktopState& state);

// Whether the window is open with its picture read, and its frame (source
// pixels) while it is; and whether it is open still reading the picture.
bool isFitting(const DesktopState& state);
bool isReadingFitPicture(const DesktopState& state);
FitFrame fittingFrame(const DesktopState& state);

std::span<const DispatchRow> fitWindowDispatchRows();

}  // namespace pivora
