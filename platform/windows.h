#pragma once
// Numbered windows, their numbered controls and commands, and the event queue
// the main loop waits on.
//
// Every position and size here is in logical pixels (1/96 inch, scaled by the
// screen's dots per inch) unless a name says "physical". Windows are built
// hidden, filled with their controls, then shown. Changes the program makes to
// a control (setting a text, selecting a row, filling a list, moving a slider)
// queue no event: only the user's own actions do.
//
// Everything here runs on the user-interface thread, except postEvent and the
// two "...FromAnyThread" setters.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/picture.h"

namespace pivora {

// ---- events -----------------------------------------------------------------

enum class EventKind : std::uint8_t {
    Command,        // id = command id (menu entry, toolbar button, shortcut)
    Control,        // id = control id, type says what happened
    CloseRequest,   // the close box, the system menu or Alt+F4; the window stays open
    SizeChange,     // the window's client area changed size (not by minimizing)
    BuildFinished,  // posted by the build worker
};

enum class ControlEventType : std::uint8_t {
    None,
    Clicked,           // button pressed and released; a click anywhere in a list
    DoubleClicked,
    RightClicked,
    HeaderClicked,     // a list's column header
    SelectionChanged,  // a list's selected row changed, also to none
    TextChanged,       // the user typed, pasted or deleted in a field
    ValueChanged,      // the user moved a slider
};

struct Event {
    int window = 0;
    EventKind kind = EventKind::Command;
    int id = 0;
    ControlEventType type = ControlEventType::None;
    bool fromMaximize = false;  // size changes only: this one came from maximizing
};

// Blocks, without a time limit and without polling, until an event is queued,
// and returns the oldest. The window system keeps running meanwhile (painting,
// input), and its reactions to the user queue further events.
Event waitEvent();
// True when an event is waiting; never blocks.
bool hasEvent();
// Queues an event and wakes waitEvent. Safe from any thread. A size change
// replaces a size change of the same window still waiting, unless the new one
// comes from maximizing.
void postEvent(const Event& event);

// ---- windows ----------------------------------------------------------------

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct WindowDescription {
    int window = 0;        // the window's number
    int owner = -1;        // -1: a top-level window; else an owned dialog of that window
    std::u16string title;
    Size clientSize;       // top-level: the restored client size without a menu bar;
                           // owned dialogs: their fixed client size
    // Pictures of the window's icon, any sizes (top-level windows only).
    std::span<const Picture> icon;
};

// A top-level window: title bar with system menu, minimize and maximize boxes,
// sizable, minimum size = its restored size, centred on the screen. An owned
// dialog: title bar with a close box, not sizable, centred on its owner when
// shown. Both hidden. False when the window cannot be made or the number is in
// use.
bool createWindow(const WindowDescription& description);
void destroyWindow(int window);
bool windowExists(int window);

enum class ShowMode : std::uint8_t { Normal, Maximized };
void showWindow(int window, ShowMode mode);

// A disabled window takes no input: its controls, menu, toolbar, shortcuts and
// close box are out of reach. Owned windows stay usable. A window enabled
// again while none of the program's windows is active becomes the active one.
void setWindowEnabled(int window, bool enabled);
bool isWindowEnabled(int window);
// Lets the window system run until the window is on the screen and painted.
// Only for measuring start-up; the program itself waits in waitEvent.
bool waitUntilWindowExposed(int window);
// The window that has the keyboard focus, or -1.
int activeWindow();

void setWindowTitle(int window, std::u16string_view title);
std::u16string windowTitle(int window);
// The area inside the frame and below the menu bar; the toolbar and status bar
// lie inside it.
Size clientSize(int window);

// Physical pixels per logical pixel of the window's screen (1.0 at 96 dpi).
double pixelRatio(int window);
int physicalToLogical(int window, int physical);  // rounded to the nearest integer

// ---- menu bar ---------------------------------------------------------------

// Menu entries are addressed by their command id, menus by their position.
bool createMenuBar(int window);
bool hasMenuBar(int window);
int addMenu(int window, std::u16string_view title);  // the menu's position, or -1
// The picture is shown at 16 x 16 at the left of the text, greyed while the
// entry is disabled; pass nullptr for none.
void addMenuEntry(int window, int menu, int command, std::u16string_view text, const Picture* picture);
void addMenuSeparator(int window, int menu);
void setMenuTitle(int window, int menu, std::u16string_view title);
std::u16string menuTitle(int window, int menu);
void setMenuEntryText(int window, int command, std::u16string_view text);
std::u16string menuEntryText(int window, int command);
void setMenuEntryEnabled(int window, int command, bool enabled);
bool isMenuEntryEnabled(int window, int command);
void setMenuEntryChecked(int window, int command, bool checked);
bool isMenuEntryChecked(int window, int command);

// ---- toolbar ----------------------------------------------------------------

// Flat buttons showing only a picture, at the top of the client area across
// its whole width. Pictures are shown at pictureSize x pictureSize physical
// pixels whatever the screen's dots per inch.
bool createToolbar(int window, int pictureSizePhysical);
bool hasToolbar(int window);
void addToolbarButton(int window, int command, const Picture& picture, std::u16string_view tooltip);
void addToolbarSeparator(int window);
void setToolbarButtonEnabled(int window, int command, bool enabled);
bool isToolbarButtonEnabled(int window, int command);
void setToolbarButtonTooltip(int window, int command, std::u16string_view tooltip);
std::u16string toolbarButtonTooltip(int window, int command);
int toolbarHeight(int window);  // 0 without a toolbar

// ---- status bar -------------------------------------------------------------

// Fields of fixed widths from the left, at the bottom of the client area across
// its whole width.
bool createStatusBar(int window, std::span<const int> fieldWidths);
void setStatusText(int window, int field, std::u16string_view text);
std::u16string statusText(int window, int field);
int statusBarHeight(int window);  // 0 without a status bar

// ---- controls ---------------------------------------------------------------
// Controls are placed by the program in client coordinates and addressed by
// (window, control id). Creation fails when the window is missing or the id is
// in use.

// Plain text, left-aligned, wrapped at the right edge; "&" is shown literally.
bool createLabel(int window, int control, Rect rect, std::u16string_view text);

struct FieldOptions {
    int maxLength = 0;  // 0: no limit
    bool readOnly = false;
};
// A one-line text field with a sunken border that scrolls sideways.
bool createField(int window, int control, Rect rect, std::u16string_view text, FieldOptions options);
// A frame with a caption, drawn behind the controls created after it.
bool createFrame(int window, int control, Rect rect, std::u16string_view caption);
bool createButton(int window, int control, Rect rect, std::u16string_view text);
// Horizontal, with a tick mark at every step.
bool createSlider(int window, int control, Rect rect, int minimum, int maximum, int position);
bool createProgressBar(int window, int control, Rect rect, int minimum, int maximum);
// Shows the picture at its own size at the top left.
bool createPictureBox(int window, int control, Rect rect, const Picture& picture);

struct ListColumn {
    std::u16string header;
    int width = 0;
};
// A list with column headers and a sunken border: single full-row selection
// that stays visible without the focus, no grid lines, an integer value per
// row. Reports Clicked, DoubleClicked, RightClicked, HeaderClicked and
// SelectionChanged.
bool createReportList(int window, int control, Rect rect, std::span<const ListColumn> columns);

// A drawing surface without border holding an off-screen picture of 24-bit
// colour exactly as large as the control in physical pixels; the screen shows
// that picture. New canvases are white. When the control changes size, the
// old content stays at the top left (cut where the new size is smaller) and
// new area is white.
bool createCanvas(int window, int control, Rect rect);

// Any control:
bool controlExists(int window, int control);
void setControlText(int window, int control, std::u16string_view text);  // label, field, frame, button
std::u16string controlText(int window, int control);
void setControlEnabled(int window, int control, bool enabled);
bool isControlEnabled(int window, int control);
void setControlTooltip(int window, int control, std::u16string_view tooltip);
std::u16string controlTooltip(int window, int control);
void setControlRect(int window, int control, Rect rect);
Rect controlRect(int window, int control);
void focusControl(int window, int control);
// The width the control's text needs in its font as one line, in physical pixels.
int textWidthPhysical(int window, int control);
// Tab and Shift+Tab move between these controls, in this order.
void setTabOrder(int window, std::span<const int> controls);

// Fonts, kept for the whole run once made.
enum class FontWeight : std::uint16_t { Normal = 400, Bold = 700 };
using FontId = int;
// Proof quality, outlines preferred, not italic, underlined or struck out.
FontId createFont(std::u16string_view face, int pointSize, FontWeight weight);
void setControlFont(int window, int control, FontId font);
// The family the font system actually gives for the font (after substitution).
std::u16string resolvedFontFamily(FontId font);

// Sliders and progress bars:
void setControlValue(int window, int control, int value);
int controlValue(int window, int control);
// Thread-safe forms for a worker: applied on the user-interface thread in
// order; ignored when the control no longer exists by then.
void setControlTextFromAnyThread(int window, int control, std::u16string text);
void setControlValueFromAnyThread(int window, int control, int value);

// Report lists (rows counted from 0; -1 is "no row"):
int addListRow(int window, int control, std::span<const std::u16string> cells, int value);
int listRowCount(int window, int control);
void setListCellText(int window, int control, int row, int column, std::u16string_view text);
std::u16string listCellText(int window, int control, int row, int column);
void setListRowValue(int window, int control, int row, int value);
int listRowValue(int window, int control, int row);
void selectListRow(int window, int control, int row);  // -1 removes the selection
int selectedListRow(int window, int control);
void scrollListRowIntoView(int window, int control, int row);
void setListHeaderText(int window, int control, int column, std::u16string_view text);
std::u16string listHeaderText(int window, int control, int column);

// Canvases:
Size canvasPictureSize(int window, int control);  // physical pixels
// Writes rows of blue, green, red bytes (stride bytes apart) into the picture
// at (x, y), clipped to it, and shows the result.
void drawCanvasRows(int window, int control, int x, int y, int width, int height, const std::uint8_t* bgr,
                    std::size_t stride);
void fillCanvasRect(int window, int control, Rect physicalRect, std::uint8_t red, std::uint8_t green,
                    std::uint8_t blue);
// A copy of the off-screen picture (24 bits per pixel).
Picture canvasPicture(int window, int control);

// ---- keyboard ---------------------------------------------------------------

enum class Key : std::uint8_t { F1 };
// The key produces the command while the window is the active window and enabled.
void addShortcut(int window, Key key, int command);

}  // namespace pivora
