// Numbered windows with their menu bar, toolbar, status bar and shortcuts.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolBar>
#include <QToolButton>
#include <QVariant>
#include <QWindow>

#include <bit>
#include <cassert>
#include <cmath>
#include <optional>

#include "platform/access_letters.h"
#include "platform/qt/registry.h"
#include "platform/windows.h"

namespace pivora {
namespace qt {

namespace {

// Keeps the Qt widgets of the numbered windows in one map of records and turns what the user does
// with them into events for the program. Callers name windows, menus and commands by number, and
// the functions look the record up again instead of holding on to widgets. A chosen command runs
// from its QAction or QShortcut to postCommand, which drops it if the window is disabled; program
// shortcuts bypass that check. Layout runs downwards: the top widget places the menu bar and the
// client area, which in turn places toolbar and status bar. A window must exist before its parts,
// but a command's keys and its menu entry may come in either order.
std::map<WindowId, WindowRecord> g_windows;
int g_busyDepth = 0;  // setBusy(true) calls not yet ended

// A command of a disabled window is dropped: the accessibility bus can press
// menu entries and buttons that the mouse and the keyboard cannot reach.
void postCommand(WindowId window, CommandId command) {
    if (isWindowEnabled(window)) postEvent(commandEvent(window, command));
}

// Runs after Qt has already flipped the entry, so the mark is restored before the command is
// posted. With a mark set, the click leaves the action unchecked, and the stored true puts it
// back. setChecked does not emit triggered, so this cannot call itself again.
void menuEntryTriggered(WindowId window, CommandId command) {
    // A checkable entry flips its own check mark when chosen; only the program
    // moves check marks, so the mark it set is put back.
    if (WindowRecord* w = findWindow(window)) {
        auto action = w->menuEntries.find(command);
        if (action != w->menuEntries.end() && action->second->isCheckable())
            action->second->setChecked(w->menuChecks[command]);
    }
    postCommand(window, command);
}

QAction* menuEntry(WindowId window, CommandId command) {
    WindowRecord* w = findWindow(window);
    if (!w) return nullptr;
    auto it = w->menuEntries.find(command);
    return it == w->menuEntries.end() ? nullptr : it->second;
}

QAction* toolbarButton(WindowId window, CommandId command) {
    WindowRecord* w = findWindow(window);
    if (!w) return nullptr;
    auto it = w->toolbarButtons.find(command);
    return it == w->toolbarButtons.end() ? nullptr : it->second;
}

// The tooltip is what a screen reader says for a button that shows only a
// picture.
void nameToolbarButton(QAction* action, const QString& tooltip) {
    for (QObject* shown : action->associatedObjects())
        if (auto* button = qobject_cast<QToolButton*>(shown)) button->setAccessibleName(tooltip);
}

// Gives nullptr for no control, an unknown control or one of another kind, so callers can pass an
// unset accept or cancel button straight in. The static_cast relies on the record's kind matching
// the widget's real class.
QPushButton* pushButton(WindowId window, std::optional<ControlId> control) {
    const ControlRecord* c = control ? findControlRecord(window, *control) : nullptr;
    return c && c->kind == ControlKind::Button ? static_cast<QPushButton*>(c->widget) : nullptr;
}

QMenu* findMenu(WindowId window, MenuId menu) {
    WindowRecord* w = findWindow(window);
    if (!w) return nullptr;
    auto it = w->menus.find(menu);
    return it == w->menus.end() ? nullptr : it->second;
}

// The bar's height depends on the window's width, because titles that do not fit wrap onto another
// row. The size hint stands in when Qt gives no usable height for the width. Layout and the client
// size calculations both use this, so they agree on where the client area starts.
int menuBarHeight(const WindowRecord& w) {
    if (!w.menuBar) return 0;
    const int h = w.menuBar->heightForWidth(w.top->width());
    return h > 0 ? h : w.menuBar->sizeHint().height();
}

// A flat button that draws its picture to fill its icon box in physical
// pixels, on whole pixels, whatever the screen's ratio: from its drawing,
// rendered again for each size, or else the picture stretched to the size.
class PictureToolButton : public QToolButton {
public:
    PictureToolButton(QPixmap picture, QWidget* parent) : QToolButton(parent), picture_(std::move(picture)) {}

    void setDrawing(std::span<const std::uint8_t> svg) {
        // fromRawData wraps the bytes without copying them, so the array is only as good as the
        // caller's memory.
        drawing_ = QByteArray::fromRawData(reinterpret_cast<const char*>(svg.data()), static_cast<qsizetype>(svg.size()));
        // pictureAt recognises its cached picture by width alone, so a new drawing at an unchanged
        // size would not show unless the cache is emptied here.
        rendered_ = QPixmap();
        update();
    }

protected:
    // Lets the style draw the button's frame and background only, then draws the picture itself in
    // physical pixels, since the style would place an icon in logical ones.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // With icon and text emptied, the style has nothing of its own to draw over the place
        // where the picture goes.
        option.icon = QIcon();
        option.text.clear();
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        const qreal ratio = devicePixelRatioF();
        // The side is worked out in physical pixels: an icon box of 16 at a ratio of 1.5 asks for
        // a picture of 24 x 24.
        const QPixmap& picture = pictureAt(static_cast<int>(std::lround(iconSize().width() * ratio)));
        if (picture.isNull()) return;
        QPixmap shown = isEnabled() ? picture : style()->generatedIconPixmap(QIcon::Disabled, picture, &option);
        // Set on the local pixmap, not on the cached one. It makes the painter map each picture
        // pixel to one screen pixel instead of enlarging the picture by the ratio.
        shown.setDevicePixelRatio(ratio);
        // The integer division keeps the offset on a whole physical pixel. A button 30 wide at a
        // ratio of 1.5 is 45 physical pixels; with a picture of 24 the offset is 21 / 2 = 10,
        // passed on as 10 / 1.5 logical pixels, which the painter scales back to 10.
        const int x = (static_cast<int>(std::lround(width() * ratio)) - picture.width()) / 2;
        const int y = (static_cast<int>(std::lround(height() * ratio)) - picture.height()) / 2;
        painter.drawPixmap(QPointF(x / ratio, y / ratio), shown);
    }

private:
    // The picture side x side physical pixels, kept until the side changes.
    const QPixmap& pictureAt(int side) {
        if (side <= 0 || (picture_.isNull() && drawing_.isEmpty())) return picture_;
        if (!rendered_.isNull() && rendered_.width() == side) return rendered_;
        // Without a drawing, or with bytes that do not parse, the renderer is not valid and the
        // picture takes over.
        QSvgRenderer renderer(drawing_);
        if (renderer.isValid()) {
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            renderer.render(&painter, QRectF(0, 0, side, side));
            // The painter must let go of the image before its pixels are turned into a pixmap.
            painter.end();
            rendered_ = QPixmap::fromImage(image);
        } else if (picture_.width() == side && picture_.height() == side) {
            return picture_;
        } else {
            rendered_ = picture_.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        return rendered_;
    }

    QPixmap picture_;
    QByteArray drawing_;  // SVG; the bytes are the caller's
    QPixmap rendered_;
};

// Properties of a menu title's or entry's action: the text the program gave
// it, without access letters, and its access letter in its small form.
const char* const kPlainText = "pivoraText";
const char* const kAccessLetter = "pivoraAccessLetter";

// Before the first round of access letters an action has no such property, and its text is still
// unmarked; afterwards text() holds the marked form and must not be fed back into the choice.
QString plainText(const QAction* action) {
    const QVariant plain = action->property(kPlainText);
    return plain.isValid() ? plain.toString() : action->text();
}

// Chooses the access letters of the entries of a menu, or of the titles of a
// menu bar, from their plain texts.
void assignAccessLetters(const QWidget* holder) {
    std::vector<QAction*> actions;
    std::vector<std::u16string> texts;
    for (QAction* a : holder->actions()) {
        if (a->isSeparator()) continue;
        actions.push_back(a);
        texts.push_back(fromQString(plainText(a)));
    }
    // The views point into the strings of texts, so they are made only once that vector has
    // stopped growing; a later push_back could move the strings and leave the views dangling.
    const std::vector<std::u16string_view> views(texts.begin(), texts.end());
    const std::vector<int> letters = chooseAccessLetters(views);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        // Stored before setText replaces the text with its marked form, so that the next round
        // starts again from the plain one.
        actions[i]->setProperty(kPlainText, toQString(texts[i]));
        // A negative index means that no letter was chosen, and is kept as 0. Otherwise it is a
        // position in the plain text, whose character is reduced to its key form.
        const char16_t letter = letters[i] < 0 ? 0 : accessLetterKey(texts[i][static_cast<std::size_t>(letters[i])]);
        actions[i]->setProperty(kAccessLetter, static_cast<int>(letter));
        actions[i]->setText(toQString(markAccessLetter(texts[i], letters[i])));
    }
}

// Only records the text; what the user sees is set by assignAccessLetters for each menu or bar
// that holds the action. The action must therefore already have been added to its menu or bar, or
// its visible text stays as it was.
void setPlainText(QAction* action, const QString& text) {
    action->setProperty(kPlainText, text);
    for (QObject* shown : action->associatedObjects()) {
        auto* holder = qobject_cast<QWidget*>(shown);
        if (holder && (qobject_cast<QMenu*>(holder) || qobject_cast<QMenuBar*>(holder))) assignAccessLetters(holder);
    }
}

// Letters and function keys are mapped by their distance from the first of their range, so Key::A
// to Key::Z and Key::F1 to Key::F12 must stay consecutive and in order. Key::F3 lies 2 after
// Key::F1 and gives Qt::Key_F1 + 2. A key outside the ranges and the switch gives an empty
// sequence, which the functions that add shortcuts take as a refusal.
QKeySequence keySequence(KeyChord chord) {
    int key = 0;
    const int k = static_cast<int>(chord.key);
    if (chord.key >= Key::A && chord.key <= Key::Z)
        key = Qt::Key_A + (k - static_cast<int>(Key::A));
    else if (chord.key >= Key::F1 && chord.key <= Key::F12)
        key = Qt::Key_F1 + (k - static_cast<int>(Key::F1));
    else
        switch (chord.key) {
        case Key::Insert: key = Qt::Key_Insert; break;
        case Key::Delete: key = Qt::Key_Delete; break;
        case Key::Enter: key = Qt::Key_Return; break;
        case Key::Up: key = Qt::Key_Up; break;
        case Key::Down: key = Qt::Key_Down; break;
        case Key::Left: key = Qt::Key_Left; break;
        case Key::Right: key = Qt::Key_Right; break;
        case Key::Home: key = Qt::Key_Home; break;
        case Key::End: key = Qt::Key_End; break;
        case Key::PageUp: key = Qt::Key_PageUp; break;
        case Key::PageDown: key = Qt::Key_PageDown; break;
        case Key::Tab: key = Qt::Key_Tab; break;
        case Key::Escape: key = Qt::Key_Escape; break;
        case Key::Space: key = Qt::Key_Space; break;
        default: return {};
        }
    const auto has = [&](KeyModifiers m) {
        return (static_cast<std::uint8_t>(chord.modifiers) & static_cast<std::uint8_t>(m)) != 0;
    };
    Qt::KeyboardModifiers modifiers;
    if (has(KeyModifiers::Ctrl)) modifiers |= Qt::ControlModifier;
    if (has(KeyModifiers::Shift)) modifiers |= Qt::ShiftModifier;
    if (has(KeyModifiers::Alt)) modifiers |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

// A menu entry shows its command's chords; they act through the window's
// shortcuts, so the entry's own only while its menu is open.
void showCommandKeys(WindowRecord& w, CommandId command) {
    auto entry = w.menuEntries.find(command);
    auto keys = w.commandKeys.find(command);
    if (entry == w.menuEntries.end() || keys == w.commandKeys.end()) return;
    entry->second->setShortcuts(keys->second);
    // With a wider context the entry's chord and the window's own QShortcut would be ambiguous,
    // and Qt activates neither of two ambiguous shortcuts.
    entry->second->setShortcutContext(Qt::WidgetShortcut);
}

// A key acts as the command's menu entry or toolbar button would: not while
// that is disabled.
void postShortcutCommand(WindowId window, CommandId command) {
    const WindowRecord* w = findWindow(window);
    if (!w) return;
    const auto entry = w->menuEntries.find(command);
    const auto button = w->toolbarButtons.find(command);
    // The menu entry decides if there is one, and the toolbar button is asked only without it: a
    // disabled entry stops the key even if the button is enabled. A command with neither is
    // posted, so keys can exist without any visible counterpart.
    if (entry != w->menuEntries.end() ? !entry->second->isEnabled()
                                      : button != w->toolbarButtons.end() && !button->second->isEnabled())
        return;
    postCommand(window, command);
}

// Makes the shortcut and records its chord for the menu entry. Connecting it, setting its enabled
// state and adding it to the window's list are left to the caller. The QShortcut belongs to the
// parent widget and is deleted with it.
QShortcut* makeShortcut(WindowId window, KeyChord chord, CommandId command, QWidget* parent,
                        Qt::ShortcutContext context) {
    WindowRecord* w = findWindow(window);
    const QKeySequence sequence = keySequence(chord);
    // Tested before anything is changed, so a refused chord leaves neither a shortcut nor a
    // recorded key behind.
    if (!w || sequence.isEmpty()) return nullptr;
    auto* shortcut = new QShortcut(sequence, parent);
    shortcut->setContext(context);
    w->commandKeys[command].push_back(sequence);
    showCommandKeys(*w, command);
    return shortcut;
}

// A key that reaches a command of one window from every numbered window,
// each of which gets a shortcut of its own for it: a window's shortcuts act
// only while it is active, and an owner is not while its dialog is open.
struct ProgramShortcut {
    WindowId target;
    KeyChord chord;
    CommandId command;
};
std::vector<ProgramShortcut> g_programShortcuts;

// The shortcut is not added to the window's shortcuts list, so setWindowEnabled leaves it working
// while this window is disabled.
void addProgramShortcutTo(WindowRecord& w, const ProgramShortcut& p) {
    auto* shortcut = new QShortcut(keySequence(p.chord), w.top);
    shortcut->setContext(Qt::WindowShortcut);
    // The entry is captured by value, because g_programShortcuts may reallocate or drop it while
    // the shortcut lives on. The target is looked up at each press; once that window is gone the
    // key does nothing.
    QObject::connect(shortcut, &QShortcut::activated, shortcut, [p] {
        const WindowRecord* target = findWindow(p.target);
        if (!target) return;
        const auto entry = target->menuEntries.find(p.command);
        if (entry == target->menuEntries.end() || entry->second->isEnabled())
            postEvent(commandEvent(p.target, p.command));
    });
}

// F10 opens the bar's first menu.
void openFirstMenu(WindowId window) {
    WindowRecord* w = findWindow(window);
    if (!w || !w->enabled || !w->menuBar) return;
    for (QAction* a : w->menuBar->actions()) {
        if (!a->isVisible() || !a->isEnabled()) continue;
        // Hidden and disabled titles were skipped above, so the first menu that can really be used
        // is the one activated.
        w->menuBar->setActiveAction(a);
        return;
    }
}

}  // namespace

// The result never shares memory with the picture: both branches first wrap the picture's own
// pixels without copying, then return a separate image. The stride is passed on because rows may
// be longer than their visible pixels.
QImage toQImage(const Picture& picture) {
    static_assert(std::endian::native == std::endian::little, "blue, green, red, alpha bytes are ARGB32 words");
    if (picture.empty()) return {};
    if (picture.bitsPerPixel == 32) {
        QImage image(picture.pixels.get(), picture.width, picture.height, static_cast<qsizetype>(picture.stride()),
                     QImage::Format_ARGB32);
        // copy() is what detaches the result; returning the wrapper would leave it pointing at
        // pixels the picture may free. In the branch below, the format conversion does the same
        // job.
        return image.copy();
    }
    QImage image(picture.pixels.get(), picture.width, picture.height, static_cast<qsizetype>(picture.stride()),
                 QImage::Format_BGR888);
    return image.convertToFormat(QImage::Format_RGB32);
}

// The pointer stays good while other windows are created or destroyed, since std::map does not
// move its elements; it ends with the destruction of this window.
WindowRecord* findWindow(WindowId window) {
    auto it = g_windows.find(window);
    return it == g_windows.end() ? nullptr : &it->second;
}

ControlRecord* findControlRecord(WindowId window, ControlId control) {
    WindowRecord* w = findWindow(window);
    if (!w) return nullptr;
    auto it = w->controls.find(control);
    return it == w->controls.end() ? nullptr : &it->second;
}

QWidget* findControl(WindowId window, ControlId control) {
    ControlRecord* c = findControlRecord(window, control);
    return c ? c->widget : nullptr;
}

std::optional<WindowId> windowNumberOf(const QWidget* top) {
    for (const auto& [number, w] : g_windows)
        if (w.top == top) return number;
    return std::nullopt;
}

bool isInputBlocked(const QObject* receiver) {
    bool anyDisabled = false;
    for (const auto& [number, w] : g_windows) anyDisabled |= !w.enabled;
    // The usual case, with no window disabled, ends here without asking whether the receiver is a
    // widget or which window it is in.
    if (!anyDisabled) return false;
    const QWidget* widget = qobject_cast<const QWidget*>(receiver);
    if (!widget) return false;
    const std::optional<WindowId> number = windowNumberOf(widget->window());
    const WindowRecord* w = number ? findWindow(*number) : nullptr;
    return w && !w->enabled;
}

bool takeStopKey(const QObject* receiver, const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // The keypad flag is ignored, but Escape with Ctrl, Shift, Alt or Meta is left alone.
    if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    const QWidget* widget = qobject_cast<const QWidget*>(receiver);
    if (!widget) return false;
    const std::optional<WindowId> number = windowNumberOf(widget->window());
    const WindowRecord* w = number ? findWindow(*number) : nullptr;
    if (!w || w->enabled || !w->stoppable) return false;
    // A held Escape is swallowed at each repeat but asks for the stop only once, at the first
    // press.
    if (!key->isAutoRepeat()) postEvent(windowEvent(*number, EventKind::StopRequest));
    return true;
}

void destroyAllWindows() {
    // Owned windows first: deleting an owner deletes its owned windows with it.
    std::vector<WindowId> owned, topLevel;
    for (const auto& [number, w] : g_windows) (w.owner ? owned : topLevel).push_back(number);
    // destroyWindow ignores unknown numbers, so it does no harm if an owned window has already
    // gone with an owner earlier in this list.
    for (WindowId n : owned) destroyWindow(n);
    for (WindowId n : topLevel) destroyWindow(n);
}

// The owner is given once the widget is a PlatformWindow: taking a parent is
// when the accessibility bus first asks what the widget is.
PlatformWindow::PlatformWindow(WindowId number, QWidget* owner, Qt::WindowFlags flags)
    : QWidget(nullptr, flags), number_(number) {
    if (owner) setParent(owner, flags);
}

QAccessibleInterface* accessibleInterface(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    // The window test comes before the canvas property. A parent is what separates an owned window
    // from a top-level one here, which is why the constructor passes it on only after the object
    // has its final class.
    if (auto* top = dynamic_cast<PlatformWindow*>(widget))
        return new QAccessibleWidget(top, top->parentWidget() ? QAccessible::Dialog : QAccessible::Window);
    if (widget->property(kCanvasProperty).toBool()) return new QAccessibleWidget(widget, QAccessible::Graphic);
    return nullptr;
}

void PlatformWindow::layoutParts() {
    WindowRecord* w = findWindow(number_);
    if (!w) return;
    const int menuHeight = menuBarHeight(*w);
    if (w->menuBar) w->menuBar->setGeometry(0, 0, width(), menuHeight);
    // The client area takes the height the bar leaves. With a window 600 high and a bar of 22 it
    // starts at y = 22 and is 578 high. A change of its size leads to ClientArea::resizeEvent and
    // so to the parts inside.
    if (w->client) w->client->setGeometry(0, menuHeight, width(), height() - menuHeight);
}

void PlatformWindow::closeEvent(QCloseEvent* event) {
    // Refused in every case, so the window stays until the program calls destroyWindow. An enabled
    // window reports CloseRequest, a disabled stoppable one StopRequest, and a disabled one that
    // is not stoppable reports nothing.
    event->ignore();
    const WindowRecord* w = findWindow(number_);
    if (w && w->enabled) postEvent(windowEvent(number_, EventKind::CloseRequest));
    else if (w && w->stoppable) postEvent(windowEvent(number_, EventKind::StopRequest));
}

void PlatformWindow::keyPressEvent(QKeyEvent* event) {
    // Reached only by keys the focused control left alone: a field leaves
    // Enter and Escape, and the default button takes Enter itself, as a click.
    const WindowRecord* w = findWindow(number_);
    std::optional<ControlId> button;
    if (w && w->enabled && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            button = w->acceptButton;
        else if (event->key() == Qt::Key_Escape)
            button = w->cancelButton;
    }
    QPushButton* target = pushButton(number_, button);
    if (!target) {
        // Keys without a dialog button go to the base class, which ignores them in an ordinary
        // window so that they can travel on to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    target->click();  // does nothing while the button is disabled
    event->accept();
}

void PlatformWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutParts();
}

ClientArea::ClientArea(WindowId number, QWidget* parent) : QWidget(parent), number_(number) {}

// Both bars lie inside the client area and take their height from their size hints, so this has to
// run again whenever one is created or its contents may have changed the hint.
void ClientArea::layoutParts() {
    WindowRecord* w = findWindow(number_);
    if (!w) return;
    if (w->toolBar) w->toolBar->setGeometry(0, 0, width(), toolbarHeight(number_));
    if (w->statusBar) {
        const int s = statusBarHeight(number_);
        w->statusBar->setGeometry(0, height() - s, width(), s);
    }
}

void ClientArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutParts();
    WindowRecord* w = findWindow(number_);
    // Owned windows have a fixed size and report no changes. Returning before lastSizeMaximized is
    // updated means that minimizing a maximized window and bringing it back does not count as
    // maximizing it anew.
    if (!w || w->owner || window()->isMinimized()) return;
    const bool maximized = window()->isMaximized();
    // True only for the first size change after maximizing: the remembered state is false then and
    // true for further changes while maximized. A change in the restored state sets it back to
    // false.
    const bool fromMaximize = maximized && !w->lastSizeMaximized;
    w->lastSizeMaximized = maximized;
    postEvent(windowEvent(number_, EventKind::SizeChange, fromMaximize));
}

}  // namespace qt

using namespace qt;

// The checks come before the map is touched, so a refused description leaves no half-built record.
// It is refused for a number already in use, an owner that does not exist, or a client size that
// is not positive in both directions.
bool createWindow(const WindowDescription& description) {
    if (g_windows.contains(description.window)) return false;
    WindowRecord* owner = description.owner ? findWindow(*description.owner) : nullptr;
    if (description.owner && !owner) return false;
    if (description.clientSize.width <= 0 || description.clientSize.height <= 0) return false;

    const Qt::WindowFlags flags =
        owner ? Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                    Qt::WindowCloseButtonHint
              : Qt::Window;
    // Inserting into the map leaves the owner pointer found above valid. The number and owner are
    // filled in before the widgets are made, because their event handlers read the record.
    WindowRecord& w = g_windows[description.window];
    w.number = description.window;
    w.owner = description.owner;
    w.top = new PlatformWindow(description.window, owner ? owner->top : nullptr, flags);
    w.top->setWindowTitle(toQString(description.title));
    w.client = new ClientArea(description.window, w.top);
    const QSize size(description.clientSize.width, description.clientSize.height);
    if (owner) {
        // An owned window cannot be resized, which is why it needs neither the screen fitting nor
        // the size events of a top-level one.
        w.top->setFixedSize(size);
        // The owner is disabled while it is open; modality tells the window
        // manager so as well.
        w.top->setWindowModality(Qt::WindowModal);
    } else {
        // The icon collects every picture that converts, so that the toolkit can pick a suitable
        // size; empty pictures are passed over.
        QIcon icon;
        for (const Picture& p : description.icon) {
            const QImage image = toQImage(p);
            if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
        }
        if (!icon.isNull()) w.top->setWindowIcon(icon);
        w.top->setGeometry(fittedRestoredGeometry(w.top, size));
    }
    // Qt holds back the resize events of a hidden widget until it is shown, so the parts are
    // placed directly and their geometry is right before showWindow.
    w.top->layoutParts();
    w.client->show();
    // A window created after a program shortcut was added gets it here; those that already existed
    // got it in addProgramShortcut.
    for (const ProgramShortcut& p : g_programShortcuts) addProgramShortcutTo(w, p);
    return true;
}

void destroyWindow(WindowId window) {
    if (!g_windows.contains(window)) return;
    // The numbers are gathered first because each nested destroyWindow erases from the map that
    // the loop runs over. Owned windows of owned windows go the same way, deepest first.
    std::vector<WindowId> owned;
    for (const auto& [number, w] : g_windows)
        if (w.owner == window) owned.push_back(number);
    for (WindowId n : owned) destroyWindow(n);
    // Windows created later no longer receive these keys. The shortcuts already made in other
    // windows remain, but find no target when pressed.
    std::erase_if(g_programShortcuts, [&](const ProgramShortcut& p) { return p.target == window; });
    auto it = g_windows.find(window);
    PlatformWindow* top = it->second.top;
    // Erased before the widget is hidden and deleted: events sent on the way out then find no
    // record, and the handlers return instead of working on a half-destroyed window.
    g_windows.erase(it);
    top->hide();
    delete top;
}

bool windowExists(WindowId window) { return findWindow(window) != nullptr; }

void showWindow(WindowId window, ShowMode mode) {
    WindowRecord* w = findWindow(window);
    if (!w) return;
    if (w->owner) {
        // Centred on the owner.
        const WindowRecord* owner = findWindow(*w->owner);
        // Client area on client area: with frames alike, frame on frame too.
        QRect r(QPoint(0, 0), w->top->size());
        // The owner needs no check, since destroying it destroys its owned windows first. With an
        // owner of 800 x 600 at (100, 100), a dialog of 300 x 200 lands at (350, 300).
        r.moveCenter(owner->top->geometry().center());
        w->top->setGeometry(r);
    }
    if (mode == ShowMode::Maximized)
        w->top->showMaximized();
    else
        w->top->show();
    w->top->raise();
    w->top->activateWindow();
}

void setWindowEnabled(WindowId window, bool enabled) {
    WindowRecord* w = findWindow(window);
    if (!w) return;
    w->enabled = enabled;
    // The list holds the F10 key and the shortcuts of the window and its controls, but not the
    // program shortcuts.
    for (QShortcut* s : w->shortcuts) s->setEnabled(enabled);
    // The menu bar and everything below it are out of reach, also for the
    // accessibility bus, which reports them disabled; owned windows are
    // children of the frame, not of these, and stay usable.
    if (w->menuBar) w->menuBar->setEnabled(enabled);
    w->client->setEnabled(enabled);
    // The window whose owned window has just gone takes the focus back, as a
    // window manager would give it.
    if (enabled && w->top->isVisible() && !QApplication::activeWindow()) w->top->activateWindow();
}

void setWindowStoppable(WindowId window, bool stoppable) {
    if (WindowRecord* w = findWindow(window)) w->stoppable = stoppable;
}

bool isWindowEnabled(WindowId window) {
    const WindowRecord* w = findWindow(window);
    return w && w->enabled;
}

// Blocks until the window system reports the window as exposed, handling other events meanwhile
// and sleeping between them. A window that is unknown or has not been shown is refused at once,
// because it would get no such report.
bool waitUntilWindowExposed(WindowId window) {
    WindowRecord* w = findWindow(window);
    if (!w || !w->top->isVisible()) return false;
    QWindow* handle = w->top->windowHandle();
    while (handle && !handle->isExposed()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();  // the first paint
    return handle != nullptr;
}

std::optional<WindowId> activeWindow() {
    const QWidget* active = QApplication::activeWindow();
    // No window of the program being active, and an active one that is not numbered, both give
    // nullopt.
    return active ? windowNumberOf(active) : std::nullopt;
}

// Both controls must already exist as buttons of the window. With assertions compiled out, a wrong
// pair changes nothing, and an unknown window is ignored either way.
void setDialogButtons(WindowId window, ControlId accept, ControlId cancel) {
    WindowRecord* w = findWindow(window);
    const bool buttons = pushButton(window, accept) && pushButton(window, cancel);
    assert((!w || buttons) && "dialog keys act on two buttons of the window");
    if (!w || !buttons) return;
    // The old accept button gives up its default state first, so that the window has one default
    // button after a second call.
    if (QPushButton* previous = pushButton(window, w->acceptButton)) previous->setDefault(false);
    w->acceptButton = accept;
    w->cancelButton = cancel;
    pushButton(window, accept)->setDefault(true);
}

void setBusy(bool busy) {
    // One cursor on the toolkit's stack for all nested calls.
    if (busy) {
        // Only the outermost call touches the cursor. After two calls with true, the first false
        // lowers the depth to 1 and the wait cursor stays; the second reaches 0 and restores it. A
        // surplus false is ignored, so the depth cannot go negative.
        if (g_busyDepth++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (g_busyDepth > 0) {
        if (--g_busyDepth == 0) QApplication::restoreOverrideCursor();
    }
}

void setWindowTitle(WindowId window, std::u16string_view title) {
    if (WindowRecord* w = findWindow(window)) w->top->setWindowTitle(toQString(title));
}

std::u16string windowTitle(WindowId window) {
    const WindowRecord* w = findWindow(window);
    return w ? fromQString(w->top->windowTitle()) : std::u16string();
}

Size clientSize(WindowId window) {
    const WindowRecord* w = findWindow(window);
    if (!w) return {};
    // The menu bar is not part of the client size, but toolbar and status bar are, since they lie
    // inside the client area.
    return {w->top->width(), w->top->height() - menuBarHeight(*w)};
}

WindowPlacement windowPlacement(WindowId window) {
    const WindowRecord* w = findWindow(window);
    if (!w) return {};
    // A maximized or minimized window reports the geometry it will return to, so that what the
    // caller keeps is the restored size and not that of the screen.
    const QRect normal = w->top->isMaximized() || w->top->isMinimized() ? w->top->normalGeometry() : w->top->geometry();
    return {{normal.width(), normal.height() - menuBarHeight(*w)}, w->top->isMaximized()};
}

void setRestoredClientSize(WindowId window, Size size) {
    WindowRecord* w = findWindow(window);
    if (!w || w->owner) return;
    // The menu bar's height is added because the top widget holds both: a client size of 800 x 600
    // under a bar of 22 asks for 800 x 622. The size is raised to the window's minimum where it
    // falls short.
    const QSize wanted = QSize(size.width, size.height + menuBarHeight(*w)).expandedTo(w->top->minimumSize());
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the rectangle is aligned within itself, which puts it at the origin.
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), wanted);
    w->top->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, wanted, available));
}

double pixelRatio(WindowId window) {
    const WindowRecord* w = findWindow(window);
    // An unknown window falls back to the application's ratio, which is the highest among the
    // screens.
    return w ? w->top->devicePixelRatioF() : qApp->devicePixelRatio();
}

int physicalToLogical(WindowId window, int physical) {
    // Rounded to the nearest whole pixel: at a ratio of 1.5, 31 physical pixels are 20.67 logical
    // ones and give 21.
    return static_cast<int>(std::lround(physical / pixelRatio(window)));
}

// ---- menu bar -----------------------------------------------------------------

bool createMenuBar(WindowId window) {
    WindowRecord* w = findWindow(window);
    if (!w || w->menuBar) return false;
    w->menuBar = new QMenuBar(w->top);
    // A child added to a window that is already visible stays hidden until it is shown itself.
    w->menuBar->show();
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), w->top);
    f10->setContext(Qt::WindowShortcut);
    // The window may be disabled when the bar is created, so the key takes over its present state;
    // later changes reach it through the shortcuts list.
    f10->setEnabled(w->enabled);
    QObject::connect(f10, &QShortcut::activated, f10, [window] { openFirstMenu(window); });
    w->shortcuts.push_back(f10);
    w->top->layoutParts();
    return true;
}

bool hasMenuBar(WindowId window) {
    const WindowRecord* w = findWindow(window);
    return w && w->menuBar;
}

bool addMenu(WindowId window, MenuId menu, std::u16string_view title) {
    WindowRecord* w = findWindow(window);
    if (!w || !w->menuBar || w->menus.contains(menu)) return false;
    // Added without a title, since setPlainText can set the visible text only once the action is
    // in the bar.
    QMenu* m = w->menuBar->addMenu(QString());
    w->menus[menu] = m;
    setPlainText(m->menuAction(), toQString(title));
    // Another title may wrap the bar onto a new row, which moves the client area down.
    w->top->layoutParts();
    return true;
}

bool addMenuEntry(WindowId window, MenuId menu, CommandId command, std::u16string_view text, const Picture* picture) {
    WindowRecord* w = findWindow(window);
    QMenu* m = findMenu(window, menu);
    // A menu is found only through an existing record, so w is not null past this point.
    if (!m) return false;
    // One entry per command: the command addresses the entry afterwards.
    const bool commandIsNew = !w->menuEntries.contains(command);
    assert(commandIsNew && "a command has one menu entry per window");
    if (!commandIsNew) return false;
    QAction* action = m->addAction(QString());
    setPlainText(action, toQString(text));
    if (picture) {
        const QImage image = toQImage(*picture);
        if (!image.isNull()) action->setIcon(QIcon(QPixmap::fromImage(image)));
    }
    // The action is the connection's context object, so the connection ends when the entry is
    // deleted. The numbers are captured in place of pointers and looked up when the entry is
    // chosen.
    QObject::connect(action, &QAction::triggered, action, [window, command] { menuEntryTriggered(window, command); });
    w->menuEntries[command] = action;
    // Picks up chords that were added before the entry existed.
    showCommandKeys(*w, command);
    return true;
}

void addMenuSeparator(WindowId window, MenuId menu) {
    if (QMenu* m = findMenu(window, menu)) m->addSeparator();
}

bool addSubmenu(WindowId window, MenuId parent, MenuId menu, std::u16string_view title) {
    WindowRecord* w = findWindow(window);
    QMenu* p = findMenu(window, parent);
    if (!p || w->menus.contains(menu)) return false;
    QMenu* m = p->addMenu(QString());
    // Submenus share one map with the bar's menus, so a MenuId must be unique within the whole
    // window, whatever the depth.
    w->menus[menu] = m;
    setPlainText(m->menuAction(), toQString(title));  // an access letter among its menu's entries
    return true;
}

void clearMenu(WindowId window, MenuId menu) {
    WindowRecord* w = findWindow(window);
    QMenu* m = findMenu(window, menu);
    if (!m) return;
    // The records go before m->clear(), which deletes the actions and would leave menuEntries with
    // dangling pointers. commandKeys is kept, so a command added again shows its chords at once.
    // Only the menu's own entries are dropped, not those inside its submenus.
    for (auto it = w->menuEntries.begin(); it != w->menuEntries.end();) {
        if (m->actions().contains(it->second)) {
            w->menuChecks.erase(it->first);
            it = w->menuEntries.erase(it);
        } else {
            ++it;
        }
    }
    m->clear();
}

void setMenuEnabled(WindowId window, MenuId menu, bool enabled) {
    if (QMenu* m = findMenu(window, menu)) m->menuAction()->setEnabled(enabled);
}

bool isMenuEnabled(WindowId window, MenuId menu) {
    QMenu* m = findMenu(window, menu);
    return m && m->menuAction()->isEnabled();
}

void setMenuTitle(WindowId window, MenuId menu, std::u16string_view title) {
    QMenu* m = findMenu(window, menu);
    if (!m) return;
    setPlainText(m->menuAction(), toQString(title));
    findWindow(window)->top->layoutParts();
}

std::u16string menuTitle(WindowId window, MenuId menu) {
    QMenu* m = findMenu(window, menu);
    return m ? fromQString(plainText(m->menuAction())) : std::u16string();
}

void setMenuEntryText(WindowId window, CommandId command, std::u16string_view text) {
    if (QAction* a = menuEntry(window, command)) setPlainText(a, toQString(text));
}

std::u16string menuEntryText(WindowId window, CommandId command) {
    QAction* a = menuEntry(window, command);
    return a ? fromQString(plainText(a)) : std::u16string();
}

char16_t menuAccessLetter(WindowId window, MenuId menu) {
    QMenu* m = findMenu(window, menu);
    // 0 stands both for an unknown menu and for a title without an access letter, since a property
    // that was never set reads as 0.
    return m ? static_cast<char16_t>(m->menuAction()->property(kAccessLetter).toInt()) : 0;
}

char16_t menuEntryAccessLetter(WindowId window, CommandId command) {
    QAction* a = menuEntry(window, command);
    return a ? static_cast<char16_t>(a->property(kAccessLetter).toInt()) : 0;
}

std::u16string menuEntryShortcutText(WindowId window, CommandId command) {
    QAction* a = menuEntry(window, command);
    // A command may have several chords; shortcut() gives the first in the list, the one added
    // first.
    return a ? fromQString(a->shortcut().toString(QKeySequence::NativeText)) : std::u16string();
}

void setMenuEntryEnabled(WindowId window, CommandId command, bool enabled) {
    if (QAction* a = menuEntry(window, command)) a->setEnabled(enabled);
}

bool isMenuEntryEnabled(WindowId window, CommandId command) {
    QAction* a = menuEntry(window, command);
    return a && a->isEnabled();
}

void setMenuEntryChecked(WindowId window, CommandId command, bool checked) {
    QAction* a = menuEntry(window, command);
    if (!a) return;
    // Remembered apart from the action, whose own mark changes when the user chooses the entry;
    // menuEntryTriggered restores it from here.
    findWindow(window)->menuChecks[command] = checked;
    // Only a checked entry is checkable: styles draw an empty box beside
    // unchecked checkable entries, and an entry without a mark shows none.
    a->setCheckable(checked);
    a->setChecked(checked);
}

bool isMenuEntryChecked(WindowId window, CommandId command) {
    QAction* a = menuEntry(window, command);
    return a && a->isChecked();
}

// ---- toolbar ------------------------------------------------------------------

bool createToolbar(WindowId window, int pictureSize) {
    WindowRecord* w = findWindow(window);
    if (!w || w->toolBar || pictureSize <= 0) return false;
    w->toolBar = new QToolBar(w->client);
    w->toolBar->setMovable(false);
    w->toolBar->setFloatable(false);
    w->toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The icon box in logical pixels; the buttons fill it in physical ones.
    w->toolBar->setIconSize(QSize(pictureSize, pictureSize));
    // addToolbarButton reads this back as the size to which it brings each picture.
    w->toolBar->setProperty("pivoraPictureSize", pictureSize);
    w->toolBar->show();
    w->client->layoutParts();
    return true;
}

bool hasToolbar(WindowId window) {
    const WindowRecord* w = findWindow(window);
    return w && w->toolBar;
}

bool addToolbarButton(WindowId window, CommandId command, const Picture& picture, std::u16string_view tooltip) {
    WindowRecord* w = findWindow(window);
    if (!w || !w->toolBar) return false;
    // One button per command: the command addresses the button afterwards.
    const bool commandIsNew = !w->toolbarButtons.contains(command);
    assert(commandIsNew && "a command has one toolbar button per window");
    if (!commandIsNew) return false;
    const int size = w->toolBar->property("pivoraPictureSize").toInt();
    QImage image = toQImage(picture);
    // Brought to a square of the toolbar's picture size even if that changes its proportions. This
    // is the fallback that the button stretches further on a scaled screen, unless it is given a
    // drawing.
    if (!image.isNull() && (image.width() != size || image.height() != size))
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto* action = new QAction(w->toolBar);
    action->setToolTip(toQString(tooltip));
    auto* button = new PictureToolButton(QPixmap::fromImage(image), w->toolBar);
    // From here on the button follows the action: its tooltip and enabled state come from there,
    // and a click triggers it. The setters for toolbar buttons therefore work on the action alone.
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);  // Tab reaches the toolbar, Space presses the button
    // Set on the button itself because a QToolBar does not apply its own button style to a tool
    // button added with addWidget.
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(w->toolBar->iconSize());
    w->toolBar->addWidget(button);
    nameToolbarButton(action, toQString(tooltip));
    QObject::connect(action, &QAction::triggered, action,
                     [window, command] { postCommand(window, command); });
    w->toolbarButtons[command] = action;
    // The first buttons can change the toolbar's size hint and so its height.
    w->client->layoutParts();
    return true;
}

// The SVG bytes are not copied, so they must stay valid and unchanged until another drawing
// replaces them or the button is destroyed. The button is recognised by its default action,
// because the record keeps the action and not the button.
void setToolbarButtonDrawing(WindowId window, CommandId command, std::span<const std::uint8_t> svg) {
    WindowRecord* w = findWindow(window);
    QAction* action = toolbarButton(window, command);
    if (!w || !w->toolBar || !action) return;
    for (auto* button : w->toolBar->findChildren<PictureToolButton*>())
        if (button->defaultAction() == action) button->setDrawing(svg);
}

void addToolbarSeparator(WindowId window) {
    WindowRecord* w = findWindow(window);
    if (w && w->toolBar) w->toolBar->addSeparator();
}

void setToolbarButtonEnabled(WindowId window, CommandId command, bool enabled) {
    if (QAction* a = toolbarButton(window, command)) a->setEnabled(enabled);
}

bool isToolbarButtonEnabled(WindowId window, CommandId command) {
    QAction* a = toolbarButton(window, command);
    return a && a->isEnabled();
}

void setToolbarButtonTooltip(WindowId window, CommandId command, std::u16string_view tooltip) {
    QAction* a = toolbarButton(window, command);
    if (!a) return;
    a->setToolTip(toQString(tooltip));
    nameToolbarButton(a, toQString(tooltip));
}

std::u16string toolbarButtonTooltip(WindowId window, CommandId command) {
    QAction* a = toolbarButton(window, command);
    return a ? fromQString(a->toolTip()) : std::u16string();
}

int toolbarHeight(WindowId window) {
    const WindowRecord* w = findWindow(window);
    return w && w->toolBar ? w->toolBar->sizeHint().height() : 0;
}

// ---- status bar ---------------------------------------------------------------

bool createStatusBar(WindowId window, std::span<const int> fieldWidths) {
    WindowRecord* w = findWindow(window);
    if (!w || w->statusBar) return false;
    w->statusBar = new QStatusBar(w->client);
    for (int width : fieldWidths) {
        auto* field = new QLabel(w->statusBar);
        // Otherwise QLabel would guess from the contents and could show a text with tags as rich
        // text.
        field->setTextFormat(Qt::PlainText);
        field->setFixedWidth(width);
        w->statusBar->addWidget(field);
        // A field's number is its place in fieldWidths: widths of 200 and 80 give field 0 of 200
        // pixels and field 1 of 80. The fixed width keeps a long text from pushing the next field
        // aside.
        w->statusFields.push_back(field);
    }
    w->statusBar->show();
    w->client->layoutParts();
    return true;
}

void setStatusText(WindowId window, StatusFieldId field, std::u16string_view text) {
    WindowRecord* w = findWindow(window);
    const int index = idNumber(field);
    // A number outside the fields created is ignored, and so is one for a window without a status
    // bar, whose list is empty.
    if (w && index >= 0 && index < static_cast<int>(w->statusFields.size()))
        w->statusFields[index]->setText(toQString(text));
}

std::u16string statusText(WindowId window, StatusFieldId field) {
    WindowRecord* w = findWindow(window);
    const int index = idNumber(field);
    if (!w || index < 0 || index >= static_cast<int>(w->statusFields.size())) return {};
    return fromQString(w->statusFields[index]->text());
}

int statusBarHeight(WindowId window) {
    const WindowRecord* w = findWindow(window);
    return w && w->statusBar ? w->statusBar->sizeHint().height() : 0;
}

// ---- keyboard -----------------------------------------------------------------

std::u16string keyChordText(KeyChord chord) {
    return fromQString(keySequence(chord).toString(QKeySequence::NativeText));
}

void addShortcut(WindowId window, KeyChord chord, CommandId command) {
    WindowRecord* w = findWindow(window);
    // The window context makes the key act wherever the focus is in the window, as long as the
    // window is active.
    QShortcut* shortcut = w ? makeShortcut(window, chord, command, w->top, Qt::WindowShortcut) : nullptr;
    if (!shortcut) return;
    shortcut->setEnabled(w->enabled);
    QObject::connect(shortcut, &QShortcut::activated, shortcut,
                     [window, command] { postShortcutCommand(window, command); });
    w->shortcuts.push_back(shortcut);
}

void addControlShortcut(WindowId window, ControlId control, KeyChord chord, CommandId command) {
    WindowRecord* w = findWindow(window);
    QWidget* widget = findControl(window, control);
    // The widget context limits the key to the moments when the control itself has the focus. A
    // control that is found implies a record, so w can be used below.
    QShortcut* shortcut = widget ? makeShortcut(window, chord, command, widget, Qt::WidgetShortcut) : nullptr;
    if (!shortcut) return;
    shortcut->setEnabled(w->enabled);
    QObject::connect(shortcut, &QShortcut::activated, shortcut,
                     [window, command] { postShortcutCommand(window, command); });
    w->shortcuts.push_back(shortcut);
}

void addProgramShortcut(WindowId window, KeyChord chord, CommandId command) {
    WindowRecord* w = findWindow(window);
    // Refused before anything is stored, as each later window would otherwise get a shortcut
    // without a key.
    if (!w || keySequence(chord).isEmpty()) return;
    g_programShortcuts.push_back({window, chord, command});
    // The chord appears only in the target window's menu entry, although it works from the other
    // windows too.
    w->commandKeys[command].push_back(keySequence(chord));
    showCommandKeys(*w, command);
    // The target window is among these, so it needs no separate shortcut through addShortcut; a
    // second one with the same chord would make the key ambiguous there.
    for (auto& [number, each] : g_windows) addProgramShortcutTo(each, g_programShortcuts.back());
}

}  // namespace pivora
