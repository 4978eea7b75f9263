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
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/picture.h"

namespace pivora {

// ---- numbers ----------------------------------------------------------------

// Windows, their controls, the commands of menu entries, toolbar buttons and
// shortcuts, and menus are numbered by the program. Each kind of number is a
// type of its own, so a control cannot be passed where a command belongs; the
// program names the values it uses (WindowId{0}, ControlId{3}).
enum class WindowId : int {};
enum class ControlId : int {};
enum class CommandId : int {};
enum class MenuId : int {};
enum class StatusFieldId : int {};  // the fields of a status bar, from 0 at the left

template <typename Id>
constexpr int idNumber(Id id) {
    return static_cast<int>(id);
}

// ---- events -----------------------------------------------------------------

enum class EventKind : std::uint8_t {
    Command,        // a menu entry, toolbar button or shortcut: `command`
    Control,        // a control: `control`, and `type` says what happened
    CloseRequest,   // the close box, the system menu or Alt+F4; the window stays open
    SizeChange,     // the window's client area changed size (not by minimizing)
    BuildFinished,  // posted by the build worker
    PicturesDecoded,  // posted by the picture decoders: more chosen pictures are ready
    BuildProgress,    // posted by the build worker: a step has started
    StopRequest,      // the close box or Escape of a disabled window that may be stopped (setWindowStoppable)
    PictureFitted,    // posted by the fitting worker: the full-size picture is made
    PictureRead,      // posted by the Fit picture window's reader: the picture to fit is read (or not)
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
    FilesDropped,      // local files dropped on a list or canvas: `row`, and takeDroppedFiles()
    DeletePressed,     // the Delete key while a report list has the focus
    ContextMenu,       // a report list's menu asked for: the right button, the Menu key or Shift+F10; `row`
    RowDragged,        // a report list's row dragged onto another (allowRowDragging): `fromRow` onto `row`
    // A canvas that takes input (acceptCanvasInput): `x`, `y` in its physical
    // pixels, and for KeyPressed `key` with `shift`.
    PointerPressed,    // the left button went down on it
    PointerDragged,    // the pointer moved with the left button held
    PointerReleased,   // the left button was let go
    KeyPressed,        // an arrow key, + or - while it has the focus
};

// The keys a canvas that takes input reports.
enum class CanvasKey : std::uint8_t { None, Left, Right, Up, Down, Plus, Minus };

struct Event {
    WindowId window{};
    EventKind kind = EventKind::Command;
    CommandId command{};  // Command events only
    ControlId control{};  // Control events only
    ControlEventType type = ControlEventType::None;
    bool fromMaximize = false;  // size changes only: this one came from maximizing
    // FilesDropped only: the report list's row under the drop point; -1 below
    // the last row, and always for a canvas.
    int row = -1;
    // RowDragged only: the row that was dragged.
    int fromRow = -1;
    // Pointer and key events of a canvas only.
    int x = 0;
    int y = 0;
    CanvasKey key = CanvasKey::None;
    bool shift = false;
};

constexpr Event commandEvent(WindowId window, CommandId command) {
    return {window, EventKind::Command, command, {}, ControlEventType::None, false, -1};
}
constexpr Event controlEvent(WindowId window, ControlId control, ControlEventType type, int row = -1) {
    return {window, EventKind::Control, {}, control, type, false, row};
}
// A close request, a size change or BuildFinished.
constexpr Event windowEvent(WindowId window, EventKind kind, bool fromMaximize = false) {
    return {window, kind, {}, {}, ControlEventType::None, fromMaximize, -1};
}

// Blocks, without a time limit and without polling, until an event is queued,
// and returns the oldest. The window system keeps running meanwhile (painting,
// input), and its reactions to the user queue further events.
Event waitEvent();
// True when an event is waiting; never blocks.
bool hasEvent();
// Queues an event and wakes waitEvent. Safe from any thread. A size change
// replaces a size change of the same window still waiting, unless the new one
// comes from maximizing; a PointerDragged replaces one of the same control
// that is the newest event still waiting.
void postEvent(const Event& event);

// ---- windows ----------------------------------------------------------------

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct WindowDescription {
    WindowId window{};
    std::optional<WindowId> owner;  // none: a top-level window; else an owned dialog of that window
    std::u16string title;
    Size clientSize;       // top-level: the restored client size without a menu bar;
                           // owned dialogs: their fixed client size
    // Pictures of the window's icon, any sizes (top-level windows only).
    std::span<const Picture> icon;
};

// A top-level window: title bar with system menu, minimize and maximize boxes,
// sizable, minimum size = its restored size, centred on the screen; on a
// screen too small for it (a scaled one, say), both no larger than the
// screen's available area less the frame. An owned
// dialog: title bar with a close box, not sizable, centred on its owner when
// shown. Both hidden. False when the window cannot be made or the number is in
// use.
bool createWindow(const WindowDescription& description);
void destroyWindow(WindowId window);
bool windowExists(WindowId window);

enum class ShowMode : std::uint8_t { Normal, Maximized };
void showWindow(WindowId window, ShowMode mode);

// A disabled window takes no input: its controls, menu, toolbar, shortcuts and
// close box are out of reach. Owned windows stay usable. A window enabled
// again while none of the program's windows is active becomes the active one.
void setWindowEnabled(WindowId window, bool enabled);
bool isWindowEnabled(WindowId window);
// While a disabled window is busy with work the user may stop (pictures
// being added), its close box and the Escape key still reach the program,
// as StopRequest; everything else stays out of reach. An enabled window is
// not affected.
void setWindowStoppable(WindowId window, bool stoppable);
// Lets the window system run until the window is on the screen and painted.
// Only for measuring start-up; the program itself waits in waitEvent.
bool waitUntilWindowExposed(WindowId window);
// The window that has the keyboard focus, if it is one of the program's.
std::optional<WindowId> activeWindow();

// The keys of an owned dialog: Enter (Return or the keypad's) anywhere in the
// window, also in a text field, acts as a click on `accept`, and Escape as a
// click on `cancel`; each queues the Clicked event the click queues, and
// nothing while the window is disabled or the button is. The accept button is
// shown as the default button. Both must be buttons of the window.
void setDialogButtons(WindowId window, ControlId accept, ControlId cancel);

// The wait cursor over all of the program's windows while busy. Calls nest:
// each setBusy(true) is ended by one setBusy(false); a false without a true
// before it changes nothing.
void setBusy(bool busy);

void setWindowTitle(WindowId window, std::u16string_view title);
std::u16string windowTitle(WindowId window);
// The area inside the frame and below the menu bar; the toolbar and status bar
// lie inside it.
Size clientSize(WindowId window);

// A top-level window's client area while it is not maximized, and whether it
// is maximized now.
struct WindowPlacement {
    Size restoredClientSize;
    bool maximized = false;
};
WindowPlacement windowPlacement(WindowId window);
// Sets a top-level window's client area for while it is not maximized (never
// below its minimum), centred on the screen as before; call it before the
// window is shown.
void setRestoredClientSize(WindowId window, Size size);

// Physical pixels per logical pixel of the window's screen (1.0 at 96 dpi).
double pixelRatio(WindowId window);
int physicalToLogical(WindowId window, int physical);  // rounded to the nearest integer

// ---- menu bar ---------------------------------------------------------------

// Menus are addressed by the number the program gives them, menu entries by
// their command.
bool createMenuBar(WindowId window);
bool hasMenuBar(WindowId window);
// Appends a menu to the bar. False without a menu bar or when the number is
// in use.
bool addMenu(WindowId window, MenuId menu, std::u16string_view title);
// The picture is shown at 16 x 16 at the left of the text, greyed while the
// entry is disabled; pass nullptr for none. A command that already has an
// entry in the window is a mistake of the program: it asserts, and the entry
// is not added (false).
bool addMenuEntry(WindowId window, MenuId menu, CommandId command, std::u16string_view text, const Picture* picture);
void addMenuSeparator(WindowId window, MenuId menu);
// Appends a submenu to a menu; the submenu takes entries under its own number
// as a menu does. False when the parent is missing or the number is in use.
bool addSubmenu(WindowId window, MenuId parent, MenuId menu, std::u16string_view title);
// Removes every entry of the menu; their commands may then have entries again.
void clearMenu(WindowId window, MenuId menu);
// A disabled menu (or submenu) cannot be opened.
void setMenuEnabled(WindowId window, MenuId menu, bool enabled);
bool isMenuEnabled(WindowId window, MenuId menu);
void setMenuTitle(WindowId window, MenuId menu, std::u16string_view title);
std::u16string menuTitle(WindowId window, MenuId menu);
void setMenuEntryText(WindowId window, CommandId command, std::u16string_view text);
std::u16string menuEntryText(WindowId window, CommandId command);
void setMenuEntryEnabled(WindowId window, CommandId command, bool enabled);
bool isMenuEntryEnabled(WindowId window, CommandId command);
void setMenuEntryChecked(WindowId window, CommandId command, bool checked);
bool isMenuEntryChecked(WindowId window, CommandId command);

// ---- toolbar ----------------------------------------------------------------

// Flat buttons showing only a picture, at the top of the client area across
// its whole width; Tab reaches them, and Space presses the one with the focus.
// Pictures are shown at pictureSize x pictureSize logical pixels, as many
// physical ones as the screen's scale gives (a picture of another size is
// stretched, unless the button has a drawing).
bool createToolbar(WindowId window, int pictureSize);
bool hasToolbar(WindowId window);
// The tooltip is also the button's accessible name, now and after
// setToolbarButtonTooltip. False without a toolbar. A command that already
// has a button in the window is a mistake of the program: it asserts, and the
// button is not added (false).
bool addToolbarButton(WindowId window, CommandId command, const Picture& picture, std::u16string_view tooltip);
void addToolbarSeparator(WindowId window);
// An SVG drawing that the button draws at its picture's size in physical
// pixels, on whole pixels, at any scale; the picture stays for a drawing
// that cannot be read. The bytes must outlive the button.
void setToolbarButtonDrawing(WindowId window, CommandId command, std::span<const std::uint8_t> svg);
void setToolbarButtonEnabled(WindowId window, CommandId command, bool enabled);
bool isToolbarButtonEnabled(WindowId window, CommandId command);
void setToolbarButtonTooltip(WindowId window, CommandId command, std::u16string_view tooltip);
std::u16string toolbarButtonTooltip(WindowId window, CommandId command);
int toolbarHeight(WindowId window);  // 0 without a toolbar

// ---- status bar -------------------------------------------------------------

// Fields of fixed widths from the left, at the bottom of the client area across
// its whole width.
bool createStatusBar(WindowId window, std::span<const int> fieldWidths);
void setStatusText(WindowId window, StatusFieldId field, std::u16string_view text);
std::u16string statusText(WindowId window, StatusFieldId field);
int statusBarHeight(WindowId window);  // 0 without a status bar

// ---- controls ---------------------------------------------------------------
// Controls are placed by the program in client coordinates and addressed by
// (window, control id). Creation fails when the window is missing or the id is
// in use.

// Plain text, left-aligned, wrapped at the right edge; "&" is shown literally.
bool createLabel(WindowId window, ControlId control, Rect rect, std::u16string_view text);

struct FieldOptions {
    // At most this many UTF-16 units, typed, pasted or set by the program; 0:
    // no limit. Longer text is cut to fit before a character, never between
    // the two halves of a surrogate pair.
    int maxLength = 0;
    bool readOnly = false;
};
// A one-line text field with a sunken border that scrolls sideways.
bool createField(WindowId window, ControlId control, Rect rect, std::u16string_view text, FieldOptions options);
// A frame with a caption, drawn behind the controls created after it.
bool createFrame(WindowId window, ControlId control, Rect rect, std::u16string_view caption);
bool createButton(WindowId window, ControlId control, Rect rect, std::u16string_view text);
// Horizontal, with a tick mark at every step.
bool createSlider(WindowId window, ControlId control, Rect rect, int minimum, int maximum, int position);
bool createProgressBar(WindowId window, ControlId control, Rect rect, int minimum, int maximum);
// Shows the picture at its own size at the top left.
bool createPictureBox(WindowId window, ControlId control, Rect rect, const Picture& picture);

struct ListColumn {
    std::u16string header;
    int width = 0;
};
// A list with column headers and a sunken border: single full-row selection
// that stays visible without the focus, no grid lines, an integer value per
// row. Reports Clicked, DoubleClicked, RightClicked, HeaderClicked,
// SelectionChanged and DeletePressed (the Delete key while it has the focus;
// the key does nothing else).
bool createReportList(WindowId window, ControlId control, Rect rect, std::span<const ListColumn> columns);

// A drawing surface without border holding an off-screen picture of 24-bit
// colour exactly as large as the control in physical pixels; the screen shows
// that picture. New canvases are white. When the control changes size, the
// old content stays at the top left (cut where the new size is smaller) and
// new area is white.
bool createCanvas(WindowId window, ControlId control, Rect rect);

// Any control:
bool controlExists(WindowId window, ControlId control);
void setControlText(WindowId window, ControlId control, std::u16string_view text);  // label, field, frame, button
std::u16string controlText(WindowId window, ControlId control);
void setControlEnabled(WindowId window, ControlId control, bool enabled);
bool isControlEnabled(WindowId window, ControlId control);
void setControlTooltip(WindowId window, ControlId control, std::u16string_view tooltip);
std::u16string controlTooltip(WindowId window, ControlId control);
// What screen readers and the accessibility bus call the control, and what
// they say it shows (a field is named by its label's text, say).
void setControlAccessibleName(WindowId window, ControlId control, std::u16string_view name);
void setControlAccessibleDescription(WindowId window, ControlId control, std::u16string_view description);
void setControlRect(WindowId window, ControlId control, Rect rect);
Rect controlRect(WindowId window, ControlId control);
void focusControl(WindowId window, ControlId control);
// The width the control's text needs in its font as one line, in physical pixels.
int textWidthPhysical(WindowId window, ControlId control);
// Tab and Shift+Tab move between these controls, in this order.
void setTabOrder(WindowId window, std::span<const ControlId> controls);

// Fonts, kept for the whole run once made.
enum class FontWeight : std::uint16_t { Normal = 400, Bold = 700 };
using FontId = int;
// Proof quality, outlines preferred, not italic, underlined or struck out.
FontId createFont(std::u16string_view face, int pointSize, FontWeight weight);
void setControlFont(WindowId window, ControlId control, FontId font);
// The family the font system actually gives for the font (after substitution).
std::u16string resolvedFontFamily(FontId font);

// Sliders and progress bars:
void setControlValue(WindowId window, ControlId control, int value);
int controlValue(WindowId window, ControlId control);
// A step of a long job: the label's text and the bar's value, painted
// together in the window's next frame (controlValue gives the value painted).
// A screen reader hears of the two together, the newest, at most four times
// a second: a step that comes sooner is told when the quarter second is up.
void showProgressStep(WindowId window, ControlId label, ControlId bar, std::u16string_view text, int value);
// Thread-safe forms for a worker: applied on the user-interface thread in
// order; ignored when the control no longer exists by then.
void setControlTextFromAnyThread(WindowId window, ControlId control, std::u16string text);
void setControlValueFromAnyThread(WindowId window, ControlId control, int value);

// Report lists (rows counted from 0; -1 is "no row"):
int addListRow(WindowId window, ControlId control, std::span<const std::u16string> cells, int value);
int listRowCount(WindowId window, ControlId control);
void setListCellText(WindowId window, ControlId control, int row, int column, std::u16string_view text);
std::u16string listCellText(WindowId window, ControlId control, int row, int column);
void setListRowValue(WindowId window, ControlId control, int row, int value);
int listRowValue(WindowId window, ControlId control, int row);
void selectListRow(WindowId window, ControlId control, int row);  // -1 removes the selection
int selectedListRow(WindowId window, ControlId control);
void scrollListRowIntoView(WindowId window, ControlId control, int row);
void setListHeaderText(WindowId window, ControlId control, int column, std::u16string_view text);
std::u16string listHeaderText(WindowId window, ControlId control, int column);

// Dropping files on a report list or a canvas. Nothing takes drops until
// asked. While accepted, a drag of local files (a file manager's) may be
// dropped; any other drag (web addresses, text without addresses, local files
// together with any other address) is refused with the no-drop cursor, and so
// is every drag while the window is disabled. A drop queues FilesDropped with the row under
// the drop point (lists; -1 below the last row and for a canvas).
void acceptFileDrops(WindowId window, ControlId control, bool accept);
// The full paths of the oldest drop not yet taken, in the drag's order; one
// entry per FilesDropped event, so each handler takes its own drop. Empty
// when none is left.
std::vector<std::u16string> takeDroppedFiles();

// Canvases:
// A canvas that takes input takes the keyboard focus (by Tab and by a click)
// and reports the left button's presses, drags and releases and the keys
// CanvasKey names; the keys do nothing else. Nothing is reported until asked.
void acceptCanvasInput(WindowId window, ControlId control, bool accept);
Size canvasPictureSize(WindowId window, ControlId control);  // physical pixels
// Writes rows of blue, green, red bytes (stride bytes apart) into the picture
// at (x, y), clipped to it, and shows the result.
void drawCanvasRows(WindowId window, ControlId control, int x, int y, int width, int height, const std::uint8_t* bgr,
                    std::size_t stride);
void fillCanvasRect(WindowId window, ControlId control, Rect physicalRect, std::uint8_t red, std::uint8_t green,
                    std::uint8_t blue);
// A copy of the off-screen picture (24 bits per pixel).
Picture canvasPicture(WindowId window, ControlId control);

// Dragging a report list's rows. While allowed, a row pressed with the left
// button and let go over another row queues RowDragged with both rows (over
// the empty area below the last row: onto the last row); the list itself
// changes nothing, and its selection stays where the press put it.
void allowRowDragging(WindowId window, ControlId control, bool allow);

// ---- pop-up menus -------------------------------------------------------------

struct PopupEntry {
    CommandId command{};
    std::u16string text;
    bool enabled = true;
};
// Shows the entries as a pop-up menu of the control and blocks until the user
// chose one or closed the menu: the chosen entry's command, or nothing. The
// menu opens where the control's last ContextMenu was asked for (at the
// pointer after a click, beside the selected row after a key), else at the
// control's top left. The menu carries the number given, so a screen reader
// or a test can find it.
std::optional<CommandId> popUpMenu(WindowId window, ControlId control, MenuId menu,
                                   std::span<const PopupEntry> entries);

// ---- keyboard ---------------------------------------------------------------

// The keys a shortcut may use: letters, and a few of the others.
enum class Key : std::uint8_t {
    None = 0,
    A = 'A', B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    F1 = 0x80, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Insert, Delete, Enter, Up, Down, Left, Right, Home, End, PageUp, PageDown, Tab, Escape, Space,
};

enum class KeyModifiers : std::uint8_t { None = 0, Ctrl = 1, Shift = 2, Alt = 4 };
constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) {
    return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

// A key with the modifiers held down with it; Key::None is no chord.
struct KeyChord {
    Key key = Key::None;
    KeyModifiers modifiers = KeyModifiers::None;
    constexpr KeyChord() = default;
    // Not explicit: a bare key is a chord.
    constexpr KeyChord(Key k, KeyModifiers m = KeyModifiers::None) : key(k), modifiers(m) {}  // NOLINT
    constexpr bool empty() const { return key == Key::None; }
    friend constexpr bool operator==(const KeyChord&, const KeyChord&) = default;
};
constexpr KeyChord ctrl(Key k) { return {k, KeyModifiers::Ctrl}; }
constexpr KeyChord ctrlShift(Key k) { return {k, KeyModifiers::Ctrl | KeyModifiers::Shift}; }
constexpr KeyChord alt(Key k) { return {k, KeyModifiers::Alt}; }

// The chord as the desktop writes it in the toolkit's current language
// ("Ctrl+Shift+S", "Strg+Umschalt+S"); empty for no chord.
std::u16string keyChordText(KeyChord chord);

// The key produces the command while the window is the active window and
// enabled, and while the command's menu entry (else its toolbar button), if
// it has one, is enabled. A menu entry of the command, made before or after,
// shows the chord (the first one given, when a command has several).
void addShortcut(WindowId window, KeyChord chord, CommandId command);
// As addShortcut, but only while the control has the keyboard focus; the
// control then no longer sees the key itself.
void addControlShortcut(WindowId window, ControlId control, KeyChord chord, CommandId command);
// As addShortcut, but while any of the program's numbered windows is active,
// also while `window` is disabled by one of its owned windows; the command
// comes as the window's. Not while a message box or file dialog is open.
void addProgramShortcut(WindowId window, KeyChord chord, CommandId command);

// Menu bars and menus take access letters by themselves (chooseAccessLetters,
// platform/access_letters.h), anew whenever a title or entry text changes;
// the texts read back (menuTitle, menuEntryText) are without them. F10 opens
// the first menu of the bar. The access letter of a title or entry, in its
// small form, or 0 without one.
char16_t menuAccessLetter(WindowId window, MenuId menu);
char16_t menuEntryAccessLetter(WindowId window, CommandId command);
// The chord a command's menu entry shows, empty without one.
std::u16string menuEntryShortcutText(WindowId window, CommandId command);

}  // namespace pivora
