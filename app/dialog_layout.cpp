#include "app/dialog_layout.h"

#include <string>
#include <vector>

#include "app/ids.h"

namespace pivora {

namespace {

bool createDialogControl(const DesktopState& state, WindowId window, const DialogControl& c) {
    const std::u16string& text = state.text(c.textKey);
    switch (c.kind) {
    case DialogControlKind::Frame: return createFrame(window, c.id, c.rect, text);
    case DialogControlKind::Label: return createLabel(window, c.id, c.rect, text);
    case DialogControlKind::Field: return createField(window, c.id, c.rect, text, {c.limit, false});
    case DialogControlKind::ReadOnlyField: return createField(window, c.id, c.rect, text, {c.limit, true});
    case DialogControlKind::Slider: return createSlider(window, c.id, c.rect, c.minimum, c.limit, c.minimum);
    case DialogControlKind::ProgressBar: return createProgressBar(window, c.id, c.rect, c.minimum, c.limit);
    case DialogControlKind::Button: return createButton(window, c.id, c.rect, text);
    case DialogControlKind::PictureBox: return createPictureBox(window, c.id, c.rect, state.picture(c.picture));
    }
    return false;
}

// Controls a user moves to with Tab.
bool takesFocus(DialogControlKind kind) {
    return kind == DialogControlKind::Field || kind == DialogControlKind::ReadOnlyField ||
           kind == DialogControlKind::Slider || kind == DialogControlKind::Button;
}

}  // namespace

bool buildDialog(const DesktopState& state, const DialogLayout& layout) {
    WindowDescription description;
    description.window = layout.window;
    description.owner = kMainWindow;
    description.title = state.text(layout.titleKey);
    description.clientSize = layout.clientSize;
    if (!createWindow(description)) return false;

    std::vector<ControlId> tabOrder;
    std::u16string_view labelKey;  // of the label that came last: it names the field after it
    std::u16string_view frameKey;  // of the frame that came last: it names a bar without a label
    for (const DialogControl& c : layout.controls) {
        if (!createDialogControl(state, layout.window, c)) {
            destroyWindow(layout.window);
            return false;
        }
        if (!c.tooltipKey.empty()) setControlTooltip(layout.window, c.id, state.text(c.tooltipKey));
        if (c.kind == DialogControlKind::Frame) frameKey = c.textKey;
        if (c.kind == DialogControlKind::Label) labelKey = c.textKey;
        if (c.kind == DialogControlKind::ProgressBar) {
            const std::u16string_view nameKey = labelKey.empty() ? frameKey : labelKey;
            if (!nameKey.empty()) setControlAccessibleName(layout.window, c.id, state.text(nameKey));
        }
        if (takesFocus(c.kind)) {
            tabOrder.push_back(c.id);
            // A screen reader names a field or slider by the label before it.
            if (c.kind != DialogControlKind::Button && !labelKey.empty())
                setControlAccessibleName(layout.window, c.id, state.text(labelKey));
            labelKey = {};
        }
    }
    setTabOrder(layout.window, tabOrder);
    if (layout.focus) focusControl(layout.window, *layout.focus);
    return true;
}

}  // namespace pivora
