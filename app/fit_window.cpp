/*
 * Lets the user choose the part of a picture that goes into a slot, with a frame of fixed shape
 * moved and resized over the picture. One session, held in the state, lives as long as the window:
 * opening starts a worker that decodes the picture, and its event joins the worker, lays the
 * picture out and enables the controls. Pointer, keys, slider and buttons then compute a new frame
 * and hand it to setFrame, which redraws. Confirming starts a second worker that renders the
 * chosen part, and its event places the result, closes the window and turns to the next waiting
 * picture.
 */
#include "app/fit_window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "app/ids.h"
#include "app/slot_editing.h"
#include "codecs/source_picture.h"
#include "core/text.h"
#include "localization/language_keys.h"
#include "pack/pack_project.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/thread_priority.h"
#include "platform/windows.h"
#include "project/project_file.h"
#include "work/work_pool.h"

namespace pivora {

namespace k = keys;

// ---- the frame's rules -------------------------------------------------------------

namespace {

constexpr double kShape = double(kPictureHeight) / kPictureWidth;  // height per width

// When high is below low, low wins. A frame wider than the picture by a rounding error gives a
// slightly negative upper bound and lands at 0, a case in which std::clamp would be undefined.
double clampTo(double v, double low, double high) { return std::max(low, std::min(v, high)); }

// Moves the frame but does not resize it, so the width must already be within the limits.
FitFrame keptInside(FitFrame f, const FrameLimits& limits) {
    f.x = clampTo(f.x, 0, limits.picture.width - f.width);
    f.y = clampTo(f.y, 0, limits.picture.height - f.height);
    return f;
}

}  // namespace

FrameLimits frameLimits(Size picture) {
    FrameLimits limits;
    limits.picture = picture;
    // The picture's width is the limit unless the picture is too flat for a frame that wide. If
    // the shape were 0.75, a picture of 1000 by 600 would give min(1000, 800) = 800.
    limits.widest = std::min(double(picture.width), picture.height / kShape);
    // The floor is 16 source pixels, but it gives way to the widest frame: a picture that allows a
    // width of 10 has both limits at 10, and its frame cannot be resized.
    limits.narrowest = std::min(limits.widest, std::max(16.0, limits.widest * kSmallestFramePart));
    return limits;
}

// Resizes about the centre. Near an edge of the picture the grown frame is pushed back inside, so
// there the centre shifts.
FitFrame frameOfWidth(const FitFrame& frame, double width, const FrameLimits& limits) {
    const double w = clampTo(width, limits.narrowest, limits.widest);
    const double cx = frame.x + frame.width / 2, cy = frame.y + frame.height / 2;
    return keptInside({cx - w / 2, cy - w * kShape / 2, w, w * kShape}, limits);
}

FitFrame movedFrame(const FitFrame& frame, double dx, double dy, const FrameLimits& limits) {
    return keptInside({frame.x + dx, frame.y + dy, frame.width, frame.height}, limits);
}

// The pointer's side of the anchor decides which way the frame extends, and the larger of the two
// distances decides its width. With a shape of 0.75, an anchor at (100, 100) and the pointer at
// (180, 190), the width is max(80, 120) = 120 and the height 90.
FitFrame frameFromCorner(double anchorX, double anchorY, double x, double y, const FrameLimits& limits) {
    const bool right = x >= anchorX, down = y >= anchorY;
    const double roomX = right ? limits.picture.width - anchorX : anchorX;
    const double roomY = down ? limits.picture.height - anchorY : anchorY;
    double w = std::max(std::abs(x - anchorX), std::abs(y - anchorY) / kShape);
    w = std::min({w, roomX, roomY / kShape});
    // The narrowest width is applied after the room beside the anchor, so it can exceed that room.
    // keptInside then shifts the frame, and the anchored corner moves with it.
    w = clampTo(w, limits.narrowest, limits.widest);
    const double h = w * kShape;
    return keptInside({right ? anchorX : anchorX - w, down ? anchorY : anchorY - h, w, h}, limits);
}

// The tolerance keeps a frame that reaches the full width through rounded arithmetic from counting
// as enlarged.
bool frameEnlarges(const FitFrame& frame) { return frame.width < kPictureWidth - 1e-6; }

// ---- the window ------------------------------------------------------------------

namespace {

constexpr ControlId kFitCanvas{0}, kHint{1}, kPreviewLabel{2}, kPreview{3}, kSizeLabel{4}, kSizeSlider{5},
    kSmaller{6}, kLarger{7}, kSoft{8}, kOk{9}, kCancel{10};

constexpr int kSliderSteps = 100;
constexpr int kCornerReach = 12;  // physical pixels around a corner that take a drag of that corner
// The preview is rendered again at each change of the frame, so it works from a copy within these
// bounds instead of the full picture.
constexpr Size kReducedBounds{2048, 2048};

enum class Drag { None, Move, Corner };

}  // namespace

// The workers reach the session through a plain pointer. While `reading` or `making` is set, the
// pictures and `readError` belong to the worker, and the event handlers use them after joining it.
struct FitSession {
    std::u16string path;
    int slot = 0;
    Picture source;   // upright, sRGB, full size
    Picture reduced;  // for the preview while the frame moves
    // Width of `reduced` divided by width of `source`; it carries the frame from source pixels to
    // the copy.
    double reducedFactor = 1;
    Picture shown;    // the picture as the canvas shows it, centred
    // Canvas pixels per source pixel. The frame itself is kept in source pixels, and shownX and
    // shownY are the canvas position of the picture's top left corner.
    double shownScale = 1;
    int shownX = 0, shownY = 0;
    FrameLimits limits;
    FitFrame frame;

    Drag drag = Drag::None;
    double anchorX = 0, anchorY = 0;  // Corner: the fixed corner; Move: where the frame was taken
    std::thread worker;
    Picture result;  // written by the worker before it posts PictureFitted
    bool making = false;
    bool busy = false;  // a setBusy(true) to be ended

    // While the picture is read: the worker decodes it into `source` and
    // `reduced` (or sets `readError`), raises `read` and posts PictureRead.
    bool reading = false;
    PictureError readError = PictureError::None;
    std::atomic<bool> read{false};
    std::atomic<bool> cancel{false};

    ~FitSession() {
        cancel = true;  // a read still going stops soon; its result is dropped
        // The worker still uses the members, so they must outlive it; besides, destroying a
        // joinable std::thread ends the program.
        if (worker.joinable()) worker.join();
    }
};

namespace {

// The reason a picture cannot be fitted, in the current language.
std::u16string_view reasonKey(PictureError error) {
    switch (error) {
    case PictureError::Missing:
    case PictureError::Unreadable:
    case PictureError::PermissionDenied: return k::tReqPICUNREADABLE;
    case PictureError::UnknownFormat: return k::tReqPICFORMAT;
    case PictureError::Unsupported: return k::tReqPICUNSUPPORTED;
    case PictureError::Truncated:
    case PictureError::Corrupt: return k::tReqPICDAMAGED;
    default: return k::tReqPICTOOLARGE;
    }
}

void refuseFit(const DesktopState& state, const std::u16string& path, PictureError error) {
    showMessage(MessageKind::Refusal, textOrFallback(state.strings, k::tReqFITFAILED) + u"\n" +
                                          textOrFallback(state.strings, reasonKey(error)) + u"\n\n" +
                                          commentFromFileName(path));
}

std::u16string text(const DesktopState& state, std::u16string_view key) { return textOrFallback(state.strings, key); }

// The inverse of sliderMoved: with limits of 100 and 500, a frame 300 wide gives 50. When the
// limits coincide there is nothing to divide by, and the slider stands at its end.
int sliderOf(const FitSession& s) {
    const double span = s.limits.widest - s.limits.narrowest;
    return span <= 0 ? kSliderSteps : int(std::lround((s.frame.width - s.limits.narrowest) / span * kSliderSteps));
}

// Composes the whole canvas in memory, three bytes to a pixel, and hands it over in one call: the
// grey ground, the picture darkened outside the frame, then the frame's lines and handles.
void drawPicture(const FitSession& s) {
    const Size size = canvasPictureSize(kFitPictureWindow, kFitCanvas);
    if (size.width <= 0 || size.height <= 0) return;
    const std::size_t stride = std::size_t(size.width) * 3;
    std::vector<std::uint8_t> rows;
    try {
        rows.assign(stride * std::size_t(size.height), 96);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Both edges are rounded from their own positions rather than adding a rounded width to the
    // left edge. With shownX 20, x 10, width 30 and scale 0.25, they fall at 23 and 30.
    const int fx0 = s.shownX + int(std::lround(s.frame.x * s.shownScale));
    const int fy0 = s.shownY + int(std::lround(s.frame.y * s.shownScale));
    const int fx1 = s.shownX + int(std::lround((s.frame.x + s.frame.width) * s.shownScale));
    const int fy1 = s.shownY + int(std::lround((s.frame.y + s.frame.height) * s.shownScale));
    // The canvas size is asked for at each draw, while the shown picture was laid out once, so the
    // loops stop at whichever ends first and do not write past the buffer.
    for (int y = 0; y < s.shown.height && s.shownY + y < size.height; ++y) {
        const std::uint8_t* from = s.shown.row(y);
        std::uint8_t* to = rows.data() + std::size_t(s.shownY + y) * stride + std::size_t(s.shownX) * 3;
        const bool rowInside = s.shownY + y >= fy0 && s.shownY + y < fy1;
        for (int x = 0; x < s.shown.width && s.shownX + x < size.width; ++x) {
            const bool inside = rowInside && s.shownX + x >= fx0 && s.shownX + x < fx1;
            // Outside the frame a channel keeps two fifths of its value: 200 becomes 80.
            for (int c = 0; c < 3; ++c) to[x * 3 + c] = inside ? from[x * 3 + c] : std::uint8_t(from[x * 3 + c] * 2 / 5);
        }
    }
    // Fills a rectangle that excludes x1 and y1, cut to the canvas, so lines and handles may reach
    // past the edge when the frame touches it.
    const auto paint = [&](int x0, int y0, int x1, int y1, std::uint8_t v) {
        for (int y = std::max(y0, 0); y < std::min(y1, size.height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, size.width); ++x)
                std::fill_n(rows.data() + std::size_t(y) * stride + std::size_t(x) * 3, 3, v);
    };
    // The frame's edge, and a handle at each corner.
    paint(fx0 - 1, fy0 - 1, fx1 + 1, fy0 + 1, 255);
    paint(fx0 - 1, fy1 - 1, fx1 + 1, fy1 + 1, 255);
    paint(fx0 - 1, fy0 - 1, fx0 + 1, fy1 + 1, 255);
    paint(fx1 - 1, fy0 - 1, fx1 + 1, fy1 + 1, 255);
    // The handles are 10 pixels square, smaller than the area kCornerReach accepts, so a press
    // slightly beside one still takes the corner.
    for (int cx : {fx0, fx1})
        for (int cy : {fy0, fy1}) paint(cx - 5, cy - 5, cx + 5, cy + 5, 255);
    drawCanvasRows(kFitPictureWindow, kFitCanvas, 0, 0, size.width, size.height, rows.data(), stride);
}

void drawFitPreview(const FitSession& s) {
    const Size size = canvasPictureSize(kFitPictureWindow, kPreview);
    if (size.width <= 0 || size.height <= 0) return;
    const std::size_t stride = std::size_t(size.width) * 3;
    // Yields null when memory is short. That is tested below together with the rendering, and in
    // either case nothing is drawn.
    std::unique_ptr<std::uint8_t[]> rows(new (std::nothrow) std::uint8_t[stride * std::size_t(size.height)]);
    FitFrame onCopy = scaledFrame(s.frame, s.reducedFactor);
    // Rounding may carry the frame a hair past the copy's edge.
    onCopy.width = std::min(onCopy.width, double(s.reduced.width));
    onCopy.height = std::min(onCopy.height, double(s.reduced.height));
    // The upper bounds use the sizes limited just above, so the sizes must be settled before the
    // position.
    onCopy.x = clampTo(onCopy.x, 0, s.reduced.width - onCopy.width);
    onCopy.y = clampTo(onCopy.y, 0, s.reduced.height - onCopy.height);
    if (!rows || !fitInto(s.reduced, onCopy, rows.get(), stride, size.width, size.height, 0)) return;
    drawCanvasRows(kFitPictureWindow, kPreview, 0, 0, size.width, size.height, rows.get(), stride);
}

// Everything that shows the frame, after it has changed.
void showFrame(const DesktopState& state, const FitSession& s) {
    drawPicture(s);
    drawFitPreview(s);
    setControlValue(kFitPictureWindow, kSizeSlider, sliderOf(s));
    setControlText(kFitPictureWindow, kSoft, frameEnlarges(s.frame) ? text(state, k::tFitSOFT) : std::u16string());
    // A screen reader hears where the frame is.
    setControlAccessibleDescription(kFitPictureWindow, kFitCanvas, utf8ToUtf16(fitFrameText(s.frame)));
}

// Once the picture is laid out, changes to the frame go through here; the session must exist.
// Refusing while `making` matters because the worker reads the frame then. An unchanged frame is
// not redrawn.
void setFrame(DesktopState& state, const FitFrame& frame) {
    FitSession& s = *state.fitting;
    if (s.making || s.reading || frame == s.frame) return;
    s.frame = frame;
    showFrame(state, s);
}

// The order matters: the busy state is read from the session before it goes, and the session must
// be gone before the next waiting picture is tried, since openFitWindow refuses while one exists.
void closeFitWindow(DesktopState& state) {
    if (state.fitting && state.fitting->busy) setBusy(false);
    state.fitting.reset();  // waits for a worker still reading or making the picture
    closeOwnedWindow(kFitPictureWindow);
    fitNextWaitingPicture(state);
}

void cancelFit(DesktopState& state, const Event&) {
    if (state.fitting) closeFitWindow(state);
}

void confirmFit(DesktopState& state, const Event&) {
    FitSession* s = state.fitting.get();
    if (!s || s->making || s->reading) return;
    // Set before the worker starts, so that setFrame leaves alone the frame the worker is about to
    // read. Cancel stays enabled, and closing then waits for the worker to end.
    s->making = true;
    for (ControlId c : {kFitCanvas, kSizeSlider, kSmaller, kLarger, kOk}) setControlEnabled(kFitPictureWindow, c, false);
    setControlText(kFitPictureWindow, kSoft, text(state, k::tFitMAKING));
    setBusy(true);
    s->busy = true;
    s->worker = std::thread([s] {
        lowerThisThreadsPriority();
        try {
            s->result = fitPicture(s->source, s->frame, kPackPictureSize, 0);
        } catch (const std::bad_alloc&) {
            // An exception leaving the thread would end the program, so lack of memory is passed
            // on as an empty picture, which pictureFitted turns into a refusal.
            s->result = Picture{};
        }
        // Posted last, when the result is complete.
        postEvent(windowEvent(kFitPictureWindow, EventKind::PictureFitted));
    });
}

void pictureFitted(DesktopState& state, const Event&) {
    FitSession* s = state.fitting.get();
    // An event left from a closed session finds no session, or one that is not making a picture,
    // and is ignored. If the new one is making its own, the join waits until that result is
    // complete.
    if (!s || !s->making) return;
    s->worker.join();
    setBusy(false);
    s->busy = false;
    if (s->result.empty()) {
        refuseFit(state, s->path, PictureError::OutOfMemory);
    } else {
        SlotOrigin origin{filesystemPath(s->path)};
        origin.fit = s->frame;
        // The picture is moved out of the session, so this comes before closeFitWindow destroys
        // it.
        placePicture(state, s->slot, std::move(s->result), s->path, std::move(origin));
    }
    closeFitWindow(state);
}

// The canvas's physical pixel in source pixels.
void toSource(const FitSession& s, int x, int y, double& sx, double& sy) {
    sx = (x - s.shownX) / s.shownScale;
    sy = (y - s.shownY) / s.shownScale;
}

void pointerPressed(DesktopState& state, const Event& event) {
    FitSession* s = state.fitting.get();
    if (!s || s->making || s->reading) return;
    const FitFrame& f = s->frame;
    const double left = f.x, top = f.y, right = f.x + f.width, bottom = f.y + f.height;
    // Each entry is a corner followed by the corner opposite, which stays fixed during the drag.
    // The first corner within reach wins when a small frame has several.
    for (const auto& [cx, cy, ox, oy] : {std::array{left, top, right, bottom}, std::array{right, top, left, bottom},
                                         std::array{left, bottom, right, top}, std::array{right, bottom, left, top}}) {
        const double px = s->shownX + cx * s->shownScale, py = s->shownY + cy * s->shownScale;
        // Compared in canvas pixels, so the reach is the same at any scale of the picture.
        if (std::abs(event.x - px) <= kCornerReach && std::abs(event.y - py) <= kCornerReach) {
            s->drag = Drag::Corner;
            s->anchorX = ox;
            s->anchorY = oy;
            return;
        }
    }
    double sx, sy;
    toSource(*s, event.x, event.y, sx, sy);
    s->drag = Drag::Move;
    if (sx < left || sx >= right || sy < top || sy >= bottom) {
        // A press beside the frame takes the frame there by its centre.
        setFrame(state, movedFrame(f, sx - (left + f.width / 2), sy - (top + f.height / 2), s->limits));
    }
    // Taken after the frame may have jumped, and from where it really landed, since the picture's
    // edge may have stopped it. From here on the anchor is the pointer's offset within the frame.
    s->anchorX = sx - s->frame.x;
    s->anchorY = sy - s->frame.y;
}

void pointerDragged(DesktopState& state, const Event& event) {
    FitSession* s = state.fitting.get();
    if (!s || s->drag == Drag::None) return;
    double sx, sy;
    toSource(*s, event.x, event.y, sx, sy);
    if (s->drag == Drag::Corner) {
        setFrame(state, frameFromCorner(s->anchorX, s->anchorY, sx, sy, s->limits));
    } else {
        // Puts the frame back under the pointer at the offset stored by the press. With the frame
        // at 100 and an offset of 50, a pointer at 180 gives a move of 180 - 50 - 100 = 30, to
        // 130.
        setFrame(state, movedFrame(s->frame, sx - s->anchorX - s->frame.x, sy - s->anchorY - s->frame.y, s->limits));
    }
}

void pointerReleased(DesktopState& state, const Event& event) {
    // The release is treated as a last drag, so the frame ends where the button was let go.
    pointerDragged(state, event);
    if (state.fitting) state.fitting->drag = Drag::None;
}

void resizeBy(DesktopState& state, double factor) {
    const FitSession& s = *state.fitting;
    setFrame(state, frameOfWidth(s.frame, s.frame.width * factor, s.limits));
}

void keyPressed(DesktopState& state, const Event& event) {
    FitSession* s = state.fitting.get();
    if (!s) return;
    // At least one source pixel, so that the keys still move the frame on a small picture; Shift
    // makes the part taken of the widest frame ten times as large.
    const double step = std::max(1.0, s->limits.widest * kFrameStep * (event.shift ? 10 : 1));
    switch (event.key) {
    case CanvasKey::Left: setFrame(state, movedFrame(s->frame, -step, 0, s->limits)); break;
    case CanvasKey::Right: setFrame(state, movedFrame(s->frame, step, 0, s->limits)); break;
    case CanvasKey::Up: setFrame(state, movedFrame(s->frame, 0, -step, s->limits)); break;
    case CanvasKey::Down: setFrame(state, movedFrame(s->frame, 0, step, s->limits)); break;
    case CanvasKey::Plus: resizeBy(state, kFrameSizeFactor); break;
    case CanvasKey::Minus: resizeBy(state, 1 / kFrameSizeFactor); break;
    case CanvasKey::None: break;
    }
}

void sliderMoved(DesktopState& state, const Event&) {
    FitSession* s = state.fitting.get();
    if (!s) return;
    // With limits of 100 and 500, position 25 gives a width of 100 + 400 * 0.25 = 200, set about
    // the frame's centre.
    const double part = controlValue(kFitPictureWindow, kSizeSlider) / double(kSliderSteps);
    setFrame(state, frameOfWidth(s->frame, s->limits.narrowest + (s->limits.widest - s->limits.narrowest) * part,
                                 s->limits));
}

void smallerClicked(DesktopState& state, const Event&) {
    if (state.fitting) resizeBy(state, 1 / kFrameSizeFactor);
}
void largerClicked(DesktopState& state, const Event&) {
    if (state.fitting) resizeBy(state, kFrameSizeFactor);
}

// Declared early because the table below refers to it; the definition follows openFitWindow.
void pictureRead(DesktopState& state, const Event&);

constexpr DispatchRow kFitRows[] = {
    onControl(kFitCanvas, ControlEventType::PointerPressed, pointerPressed),
    onControl(kFitCanvas, ControlEventType::PointerDragged, pointerDragged),
    onControl(kFitCanvas, ControlEventType::PointerReleased, pointerReleased),
    onControl(kFitCanvas, ControlEventType::KeyPressed, keyPressed),
    onControl(kSizeSlider, ControlEventType::ValueChanged, sliderMoved),
    onControl(kSmaller, ControlEventType::Clicked, smallerClicked),
    onControl(kLarger, ControlEventType::Clicked, largerClicked),
    onControl(kOk, ControlEventType::Clicked, confirmFit),
    onControl(kCancel, ControlEventType::Clicked, cancelFit),
    onWindowEvent(EventKind::CloseRequest, cancelFit),
    onWindowEvent(EventKind::PictureFitted, pictureFitted),
    onWindowEvent(EventKind::PictureRead, pictureRead),
};

// The window's controls; the preview as large as the main window's.
bool buildFitWindow(const DesktopState& state) {
    const Rect main = controlRect(kMainWindow, kPreviewCanvas);
    // The preview's width is held between 320 and 480 whatever the main window reports, and its
    // height follows from the pack picture's shape.
    const int pw = std::clamp(main.width, 320, 480), ph = pw * kPictureHeight / kPictureWidth;
    constexpr int canvasW = 640, canvasH = 480;
    const int right = 10 + canvasW + 15;
    // The height adds up to 585: the canvas ends at 490, the hint runs from 498 to 538, and OK and
    // Cancel take 550 to 575.
    const Size client{right + pw + 10, 10 + canvasH + 10 + 40 + 10 + 25 + 10};

    WindowDescription description;
    description.window = kFitPictureWindow;
    description.owner = kMainWindow;
    description.title = text(state, k::tFitTITLE);
    description.clientSize = client;
    if (!createWindow(description)) return false;
    const WindowId w = kFitPictureWindow;
    const int sliderY = 32 + ph + 37;
    // The chain stops at the first control that cannot be made. The slider gives up 72 of the
    // column's width to the two buttons beside it, each 30 wide.
    const bool made =
        createCanvas(w, kFitCanvas, {10, 10, canvasW, canvasH}) &&
        createLabel(w, kHint, {10, 10 + canvasH + 8, canvasW, 40}, text(state, k::tFitHINT)) &&
        createLabel(w, kPreviewLabel, {right, 10, pw, 20}, text(state, k::tFitPREVIEW)) &&
        createCanvas(w, kPreview, {right, 32, pw, ph}) &&
        createLabel(w, kSizeLabel, {right, 32 + ph + 15, pw, 20}, text(state, k::tFitSIZE)) &&
        createSlider(w, kSizeSlider, {right, sliderY, pw - 72, 30}, 0, kSliderSteps, 0) &&
        createButton(w, kSmaller, {right + pw - 66, sliderY, 30, 25}, u"−") &&
        createButton(w, kLarger, {right + pw - 32, sliderY, 30, 25}, u"+") &&
        createLabel(w, kSoft, {right, sliderY + 40, pw, 80}, u"") &&
        createButton(w, kOk, {client.width - 220, client.height - 35, 100, 25}, state.text(k::tGenOK)) &&
        createButton(w, kCancel, {client.width - 110, client.height - 35, 100, 25}, state.text(k::tGenCANCEL));
    if (!made) {
        // Removes the window with the controls already made, so a later attempt can build it
        // again.
        destroyWindow(w);
        return false;
    }
    acceptCanvasInput(w, kFitCanvas, true);
    setControlAccessibleName(w, kFitCanvas, text(state, k::tFitPICTURE));
    setControlAccessibleName(w, kPreview, text(state, k::tFitPREVIEW));
    setControlAccessibleName(w, kSizeSlider, text(state, k::tFitSIZE));
    setControlAccessibleName(w, kSmaller, text(state, k::tFitSMALLER));
    setControlAccessibleName(w, kLarger, text(state, k::tFitLARGER));
    setControlTooltip(w, kSmaller, text(state, k::tFitSMALLER));
    setControlTooltip(w, kLarger, text(state, k::tFitLARGER));
    constexpr ControlId order[] = {kFitCanvas, kSizeSlider, kSmaller, kLarger, kOk, kCancel};
    setTabOrder(w, order);
    setDialogButtons(w, kOk, kCancel);
    focusControl(w, kFitCanvas);
    return true;
}

}  // namespace

std::span<const DispatchRow> fitWindowDispatchRows() { return kFitRows; }

// False while the picture is still being read, though a session exists then; true while the result
// is being made.
bool isFitting(const DesktopState& state) { return state.fitting && !state.fitting->reading; }

bool isReadingFitPicture(const DesktopState& state) { return state.fitting && state.fitting->reading; }

FitFrame fittingFrame(const DesktopState& state) { return state.fitting ? state.fitting->frame : FitFrame{}; }

bool openFitWindow(DesktopState& state, const std::u16string& path, int slot) {
    // One session at a time: a caller with several pictures has to wait for the current one to
    // close, as fitNextWaitingPicture does.
    if (state.fitting || slot < 0 || slot >= kSlotCount) return false;
    if (!buildFitWindow(state)) return false;
    // Nothing to fit until the picture is read; Cancel and the close box stay.
    for (ControlId c : {kFitCanvas, kSizeSlider, kSmaller, kLarger, kOk}) setControlEnabled(kFitPictureWindow, c, false);
    focusControl(kFitPictureWindow, kCancel);
    auto session = std::make_shared<FitSession>();
    session->path = path;
    session->slot = slot;
    session->reading = true;
    session->busy = true;
    setBusy(true);
    FitSession* s = session.get();
    // The session is filled in and stored before the thread starts. The pointer `s` stays valid
    // for the worker because the session's destructor joins it.
    state.fitting = std::move(session);
    s->worker = std::thread([s] {
        lowerThisThreadsPriority();
        SourceOptions options;
        options.cancel = &s->cancel;
        options.parallel = [](std::size_t count, const std::function<void(std::size_t)>& body) {
            runEach(count, 0, body);
        };
        SourcePicture decoded = decodeSourcePicture(filesystemPath(s->path), options);
        if (decoded.ok()) {
            s->source = std::move(decoded.picture);
            try {
                if (!s->cancel) s->reduced = reducedCopy(s->source, kReducedBounds, 0);
            } catch (const std::bad_alloc&) {
                s->reduced = Picture{};
            }
            // A cancelled read also ends here with an empty copy and this error, but it is not
            // reported, because the session that asked for the cancel is being destroyed.
            if (s->reduced.empty()) s->readError = PictureError::OutOfMemory;
        } else {
            s->readError = decoded.error;
        }
        // Raised after the pictures and the error are written and before the event is posted, so
        // the handler can tell a finished read from an event left by an earlier session.
        s->read = true;
        postEvent(windowEvent(kFitPictureWindow, EventKind::PictureRead));
    });
    openOwnedWindow(kFitPictureWindow);
    return true;
}

namespace {

// The picture is read (or not): the window shows it, or the reason it
// cannot be fitted replaces the window. A read cancelled with its window has
// no session left, and its event finds the next one still reading or done.
void pictureRead(DesktopState& state, const Event&) {
    FitSession* s = state.fitting.get();
    if (!s || !s->reading || !s->read) return;
    s->worker.join();
    s->reading = false;
    setBusy(false);
    s->busy = false;
    // Copied because `refuse` destroys the session and still needs the path for its message.
    const std::u16string path = s->path;
    const auto refuse = [&](PictureError error) {
        // The session goes first, as fitNextWaitingPicture does nothing while one exists. After
        // this line `s` must not be used, so the callers return at once.
        state.fitting.reset();
        closeOwnedWindow(kFitPictureWindow);
        refuseFit(state, path, error);
        fitNextWaitingPicture(state);
    };
    if (s->readError != PictureError::None) return refuse(s->readError);
    // Taken from the width alone. The copy's height is a whole number and may not match the factor
    // exactly, which is why drawFitPreview limits the frame again.
    s->reducedFactor = s->reduced.width / double(s->source.width);
    const Size picture{s->source.width, s->source.height};
    s->limits = frameLimits(picture);
    s->frame = centredFrame(picture, kPackPictureSize);
    const Size canvas = canvasPictureSize(kFitPictureWindow, kFitCanvas);
    // The smaller ratio lets the whole picture fit, and it may exceed 1 for a small picture. On a
    // canvas of 640 by 480, a picture of 2560 by 1280 gets 0.25, is shown as 640 by 320 and starts
    // at y 80.
    s->shownScale = std::min(canvas.width / double(picture.width), canvas.height / double(picture.height));
    // At least one pixel each way, since a very long, thin picture would otherwise round down to
    // nothing.
    const Size shown{std::max(1, int(picture.width * s->shownScale)), std::max(1, int(picture.height * s->shownScale))};
    s->shownX = (canvas.width - shown.width) / 2;
    s->shownY = (canvas.height - shown.height) / 2;
    s->shown = fitPicture(s->reduced, {0, 0, double(s->reduced.width), double(s->reduced.height)}, shown, 0);
    if (s->shown.empty()) return refuse(PictureError::OutOfMemory);
    for (ControlId c : {kFitCanvas, kSizeSlider, kSmaller, kLarger, kOk}) setControlEnabled(kFitPictureWindow, c, true);
    setControlAccessibleDescription(kFitPictureWindow, kPreview, commentFromFileName(path));
    showFrame(state, *s);
    // Comes after the controls are enabled, because a disabled control cannot take the keyboard
    // focus.
    focusControl(kFitPictureWindow, kFitCanvas);
}

}  // namespace

void fitPictureCommand(DesktopState& state, const Event&) {
    if (!state.pack.isOpen || state.fitting || state.import.decoding) return;
    const std::vector<std::u16string> paths = chooseFilesToOpen(
        text(state, k::tReqFITOPENFILE), text(state, k::tReqFITOPENPATTERN), state.import.lastFolder);
    if (paths.empty()) return;
    const int selected = selectedListRow(kMainWindow, kSlotList);
    // The first chosen file is used, and without a selected row it goes to slot 0.
    openFitWindow(state, paths.front(), selected >= 0 ? selected : 0);
}

void fitNextWaitingPicture(DesktopState& state) {
    while (!state.fitting && !state.import.decoding && !state.waitingFits.empty()) {
        // Copied and removed before the window opens, so a picture whose window cannot be built is
        // dropped and the loop goes on to the next instead of trying it forever. A successful
        // opening sets `fitting` and ends the loop.
        const WaitingFit next = state.waitingFits.front();
        state.waitingFits.erase(state.waitingFits.begin());
        openFitWindow(state, next.path, next.slot);
    }
}

}  // namespace pivora
