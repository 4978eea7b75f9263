#pragma once
// Dialogs described as data: a window with a translated title and a fixed
// client size, and its controls in order of creation, each with its id, kind,
// rectangle and text keys. One builder makes any of them.
#include <optional>
#include <span>
#include <string_view>

#include "app/desktop_state.h"
#include "platform/windows.h"
#include "resources/builtin_pictures.h"

namespace pivora {

enum class DialogControlKind : std::uint8_t {
    Frame,          // a captioned frame: text key = caption
    Label,          // text key = its text
    Field,          // text key = its starting text, if any; limit = most UTF-16 units (0: none)
    ReadOnlyField,  // as Field, but the user cannot change it
    Slider,         // minimum .. limit, a tick at every step, starting at minimum
    ProgressBar,    // minimum .. limit
    Button,         // text key = its text
    PictureBox,     // shows `picture` at its own size
};

struct DialogControl {
    ControlId id;
    DialogControlKind kind;
    Rect rect;
    std::u16string_view textKey = {};
    std::u16string_view tooltipKey = {};
    int limit = 0;
    int minimum = 0;
    BuiltinPicture picture = BuiltinPicture::Logo;
};

struct DialogLayout {
    WindowId window;
    std::u16string_view titleKey;
    Size clientSize;
    std::span<const DialogControl> controls;
    std::optional<ControlId> focus;  // the control that takes the keyboard focus first
};

// Builds the dialog hidden, owned by the main window, with the texts the
// string table holds now: the controls in the table's order, their texts and
// tooltips, the tab order in that order; a field or slider is named for
// screen readers by the label that comes before it in the table, a progress
// bar by that label's text, else by the caption of the frame before it. Values that depend on the pack or the
// moment (a field's content, a slider's position) are the caller's to set
// before the dialog is shown. False when the window or one of its controls
// cannot be made; nothing of the dialog is left then.
bool buildDialog(const DesktopState& state, const DialogLayout& layout);

}  // namespace pivora
