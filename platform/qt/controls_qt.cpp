// The controls placed by the program inside a window's client area.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QTreeWidget>
#include <QUrl>
#include <QValidator>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>

#include "core/text.h"
#include "platform/qt/progress_bar.h"
#include "platform/qt/registry.h"
#include "platform/access_letters.h"
#include "platform/qt/step_slider.h"
#include "platform/windows.h"

namespace pivora {
namespace qt {

namespace {

// A FontId is an index into this list. createFont() only appends and nothing here removes an
// entry, so a number once handed out keeps meaning the same font.
std::vector<QFont> g_fonts;
// The files of each drop, oldest first, until the program takes them.
std::deque<std::vector<std::u16string>> g_droppedFiles;

// Nothing of a disabled window reaches the program, whatever drove the control.
void postControlEvent(WindowId window, ControlId control, ControlEventType type) {
    // The window is asked at the moment of the event, so a control need not be told when its
    // window is disabled or enabled again.
    if (isWindowEnabled(window)) postEvent(controlEvent(window, control, type));
}

// The local files a drag carries, in its order; none when it carries no
// addresses or any address that is not a file on this machine.
std::vector<std::u16string> localFiles(const QMimeData* data) {
    std::vector<std::u16string> files;
    if (!data || !data->hasUrls()) return files;
    // Each address is a copy, because its host may be cleared below before the path is taken from
    // it.
    for (QUrl url : data->urls()) {
        // One address that does not fit empties the whole result, so a drag of two local files and
        // a web address counts as no files, not as two.
        if (!url.isLocalFile()) return {};
        // "file://localhost/…" names this machine too; any other host does not.
        if (url.host() == QLatin1String("localhost")) url.setHost(QString());
        if (!url.host().isEmpty()) return {};
        files.push_back(fromQString(url.toLocalFile()));
    }
    return files;
}

// Takes a drag of local files as a copy, so the source keeps its files; any
// other drag is refused, which shows the no-drop cursor. The toolkit brings
// drags only to widgets that take drops, and moves and drops only to the one
// that took the drag when it entered.
bool acceptFileDrag(QDropEvent* event) {
    // A source that offers only a move or a link is refused as well, since the drop is taken as a
    // copy and as nothing else.
    if (localFiles(event->mimeData()).empty() || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    // accept() by itself agrees to whatever action the event carries, which may be a move that
    // lets the source remove its files. Setting the action here settles it as a copy.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

// The common end of a drop on a list or a canvas. The drag is checked again at the drop; then one
// batch of files is queued and one event posted, so that batches and events pair up in order.
// `row` is -1 where the drop met no row.
void dropFiles(QDropEvent* event, WindowId window, ControlId control, int row) {
    if (!acceptFileDrag(event)) return;
    // The files go first, so that they wait for the program with the event.
    g_droppedFiles.push_back(localFiles(event->mimeData()));
    postEvent(controlEvent(window, control, ControlEventType::FilesDropped, row));
}

// Reports every click, also on the empty area below the last row, the Delete
// key, the requests for its menu, and dropped files with the row they fell
// on. Drags of files arrive at the viewport; the list's own rows are dragged
// by the mouse alone (no drag and drop between programs), and where they are
// let go is reported, never acted on.
class ReportList : public QTreeWidget {
public:
    ReportList(WindowId window, ControlId control, QWidget* parent)
        : QTreeWidget(parent), window_(window), control_(control) {}

    // Read only when the left button goes down, so a change made while a row is already held
    // counts from the next press.
    bool rowsDraggable = false;
    // Where the last menu was asked for, on the screen.
    std::optional<QPoint> menuPoint;

protected:
    // The view handles the press first, so by the time the click is posted the selection has
    // already moved and its SelectionChanged event has gone ahead of it.
    void mousePressEvent(QMouseEvent* event) override {
        QTreeWidget::mousePressEvent(event);
        pressedRow_ = -1;
        dragging_ = false;
        if (rowsDraggable && event->button() == Qt::LeftButton) {
            // Below the last row this gives -1, so a press on the empty area holds nothing and
            // later moves go to the view as usual.
            pressedRow_ = rowAt(event->position().toPoint(), false);
            pressPoint_ = event->position().toPoint();
        }
        // Whatever is not the right button counts as Clicked, the middle button included.
        postControlEvent(window_, control_,
                         event->button() == Qt::RightButton ? ControlEventType::RightClicked : ControlEventType::Clicked);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // While a row is held the selection stays on it: the view would
        // otherwise follow the pointer.
        if (pressedRow_ < 0 || !(event->buttons() & Qt::LeftButton)) {
            QTreeWidget::mouseMoveEvent(event);
            return;
        }
        // A small tremble of the hand must not turn a click into a drag. With a start distance of
        // 10, a press at (40, 50) and a pointer at (46, 53) give 6 + 3 = 9, still a click; (46,
        // 54) gives 10 and starts the drag.
        if (!dragging_ && (event->position().toPoint() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
            dragging_ = true;
            viewport()->setCursor(Qt::DragMoveCursor);
        }
        event->accept();
    }
    // Ends whatever the press began. Without a drag the release goes on to the view as the end of
    // a plain click; after a drag it is kept from the view and turned into a RowDragged event.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool dropped = dragging_ && event->button() == Qt::LeftButton;
        // Both values are copied before the fields are reset, so the next press starts from a
        // clean state whichever way this method returns.
        const int from = pressedRow_;
        if (dragging_) viewport()->unsetCursor();
        dragging_ = false;
        pressedRow_ = -1;
        if (!dropped) {
            QTreeWidget::mouseReleaseEvent(event);
            return;
        }
        // The pointer may be outside the rows by now, as the widget keeps the mouse while the
        // button is down. Such a point counts as the nearer end of the list, so a row can be
        // dragged to the end by letting go below it.
        const int to = rowAt(event->position().toPoint(), true);
        // An empty list gives -1, and a row let go on itself has not moved; neither is reported.
        if (to >= 0 && to != from && isWindowEnabled(window_)) {
            // The event's row is the target and `fromRow` the source, both counted in the order
            // the list still has. Moving the row is left to the program.
            Event e = controlEvent(window_, control_, ControlEventType::RowDragged, to);
            e.fromRow = from;
            postEvent(e);
        }
        event->accept();
    }
    // The first press of the pair has already been reported as a click of its own, so the program
    // must expect that event before DoubleClicked.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QTreeWidget::mouseDoubleClickEvent(event);
        postControlEvent(window_, control_, ControlEventType::DoubleClicked);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // The keypad's Delete carries KeypadModifier. Without masking it out, the comparisons with
        // NoModifier below would miss that key. Delete together with Shift or Control is still
        // left to the view.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if (event->key() == Qt::Key_Delete && modifiers == Qt::NoModifier) {
            postControlEvent(window_, control_, ControlEventType::DeletePressed);
            event->accept();
            return;
        }
        // Taken here, so the toolkit does not turn the Menu key into a
        // second request as well.
        if ((event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) ||
            (event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier)) {
            askForMenuAtSelectedRow();
            event->accept();
            return;
        }
        QTreeWidget::keyPressEvent(event);
    }
    // A request from the mouse is about the row under the pointer, selected or not; one from
    // elsewhere, such as the keyboard, has no useful pointer position and is about the selected
    // row.
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (event->reason() != QContextMenuEvent::Mouse) {
            askForMenuAtSelectedRow();
        } else {
            // Stored before the request is posted, because popUpMenu() reads it when the program
            // answers with a menu.
            menuPoint = event->globalPos();
            // Mapped from the screen to the viewport, since rows are looked up in the viewport's
            // coordinates, which begin below the header.
            postMenuRequest(rowAt(viewport()->mapFromGlobal(event->globalPos()), false));
        }
        event->accept();
    }
    void dragEnterEvent(QDragEnterEvent* event) override { acceptFileDrag(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { acceptFileDrag(event); }
    void dropEvent(QDropEvent* event) override {
        // Null below the last row; the files are then reported with row -1 and not refused.
        QTreeWidgetItem* item = itemAt(event->position().toPoint());
        dropFiles(event, window_, control_, item ? indexOfTopLevelItem(item) : -1);
    }

private:
    // The row at a point of the viewport; below the last row -1, or the last
    // row when `belowIsLast`.
    int rowAt(QPoint point, bool belowIsLast) const {
        if (QTreeWidgetItem* item = itemAt(point)) return indexOfTopLevelItem(item);
        const int rows = topLevelItemCount();
        if (!belowIsLast || rows == 0) return -1;
        const QRect first = visualItemRect(topLevelItem(0));
        // With 6 rows, a point above the first gives 0 and a point below the last gives 5.
        return point.y() < first.top() ? 0 : rows - 1;
    }
    // Opens the menu at the middle of the selected row's lower edge, so the row stays readable
    // above it. A row at left 0, top 40, 120 wide and 20 high gives (60, 59), as QRect::bottom()
    // is top + height - 1. Without a selection the point is the viewport's top left corner and the
    // row is -1.
    void askForMenuAtSelectedRow() {
        const QList<QTreeWidgetItem*> selected = selectedItems();
        const int row = selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.front());
        const QRect rect = row >= 0 ? visualItemRect(selected.front()) : QRect();
        menuPoint = viewport()->mapToGlobal(row >= 0 ? QPoint(rect.left() + rect.width() / 2, rect.bottom())
                                                     : QPoint(0, 0));
        postMenuRequest(row);
    }
    void postMenuRequest(int row) {
        if (isWindowEnabled(window_)) postEvent(controlEvent(window_, control_, ControlEventType::ContextMenu, row));
    }

    WindowId window_;
    ControlId control_;
    int pressedRow_ = -1;  // the row held by the left button while rows may be dragged
    // Where that press fell, in viewport coordinates; it has meaning only while `pressedRow_` is
    // not negative.
    QPoint pressPoint_;
    // True once the pointer has gone the start distance from the press; from then on the release
    // is a drop and no longer a click.
    bool dragging_ = false;
};

// Shows its off-screen picture; paints every pixel itself, so nothing is
// erased underneath and resizing does not flicker.
class Canvas : public QWidget {
public:
    Canvas(WindowId window, ControlId control, QWidget* parent) : window_(window), control_(control) {
        // The mark is set before the parent, which is why the parent is not handed to the base
        // constructor: whatever reacts to the new child finds it marked already.
        setProperty(kCanvasProperty, true);
        setParent(parent);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setAutoFillBackground(false);
    }

    // Gives the picture itself for drawing. Callers run fitPicture() first and update() after
    // drawing. Pointers to pixels must not be kept across fitPicture(), which may replace the
    // image.
    QImage& picture() { return picture_; }

    // The focus policy goes along with the flag: without input the canvas is passed over by Tab
    // and by clicks, and so gets no keys it would not report.
    void acceptInput(bool accept) {
        input_ = accept;
        setFocusPolicy(accept ? Qt::StrongFocus : Qt::NoFocus);
    }

    // Keeps the old content at the top left and fills new area white.
    void fitPicture() {
        const qreal ratio = devicePixelRatioF();
        // The picture has one pixel for each physical pixel of the screen, not for each logical
        // unit. A canvas of 301 x 200 at a ratio of 1.5 gets 452 x 300, because 451.5 is rounded
        // up.
        const QSize wanted(static_cast<int>(std::lround(width() * ratio)),
                           static_cast<int>(std::lround(height() * ratio)));
        // This early return makes the call cheap, so the drawing functions make it each time. That
        // also catches a change of the ratio that came without a resize.
        if (picture_.size() == wanted && picture_.devicePixelRatio() == ratio) return;
        // A canvas without width or height holds no picture. The old content is gone then, and
        // growing again starts from white.
        if (wanted.isEmpty()) {
            picture_ = QImage();
            return;
        }
        // This format stores a pixel as one 32-bit QRgb. The 4 bytes in the copy below and the
        // QRgb pointers in the drawing functions rely on it.
        QImage grown(wanted, QImage::Format_RGB32);
        grown.fill(Qt::white);
        if (!picture_.isNull()) {
            // Pixels are copied one for one and not scaled, also when the ratio changes: going
            // from 1 to 2, a 100 x 50 picture fills the top left quarter of the new 200 x 100 one.
            const int rows = std::min(grown.height(), picture_.height());
            const std::size_t bytes = static_cast<std::size_t>(std::min(grown.width(), picture_.width())) * 4;
            for (int y = 0; y < rows; ++y) std::memcpy(grown.scanLine(y), picture_.constScanLine(y), bytes);
        }
        // With the ratio set, drawImage() takes the image's size in logical units, so its pixels
        // meet the screen's pixels without scaling.
        grown.setDevicePixelRatio(ratio);
        picture_ = std::move(grown);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        fitPicture();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), picture_);
    }
    void dragEnterEvent(QDragEnterEvent* event) override { acceptFileDrag(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { acceptFileDrag(event); }
    void dropEvent(QDropEvent* event) override { dropFiles(event, window_, control_, -1); }

    void mousePressEvent(QMouseEvent* event) override {
        // What the canvas does not report goes to QWidget, which leaves the event unaccepted so
        // that it can pass on to the parent.
        if (!input_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        setFocus(Qt::MouseFocusReason);
        postPointer(ControlEventType::PointerPressed, event->position());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!input_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
        postPointer(ControlEventType::PointerDragged, event->position());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!input_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
        postPointer(ControlEventType::PointerReleased, event->position());
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Without input, or for a key outside the short list, the key goes to the base class, so
        // the window can still use it, for example for its shortcuts.
        const CanvasKey key = input_ ? canvasKey(event->key()) : CanvasKey::None;
        if (key == CanvasKey::None) return QWidget::keyPressEvent(event);
        Event e = controlEvent(window_, control_, ControlEventType::KeyPressed);
        e.key = key;
        // Where "+" is typed as Shift and "=", it arrives as Plus with `shift` set; "=" alone
        // arrives as the same Plus without it.
        e.shift = (event->modifiers() & Qt::ShiftModifier) != 0;
        if (isWindowEnabled(window_)) postEvent(e);
        event->accept();
    }

private:
    static CanvasKey canvasKey(int key) {
        switch (key) {
        case Qt::Key_Left: return CanvasKey::Left;
        case Qt::Key_Right: return CanvasKey::Right;
        case Qt::Key_Up: return CanvasKey::Up;
        case Qt::Key_Down: return CanvasKey::Down;
        case Qt::Key_Plus: return CanvasKey::Plus;
        case Qt::Key_Equal: return CanvasKey::Plus;  // + without Shift on many layouts
        case Qt::Key_Minus: return CanvasKey::Minus;
        default: return CanvasKey::None;
        }
    }
    // Reports the pointer in the picture's own pixels, so the program can draw where the user
    // pointed. At a ratio of 1.5, (100, 33) becomes (150, 50). During a drag the pointer may leave
    // the canvas, so a coordinate can be negative or beyond the picture's size.
    void postPointer(ControlEventType type, QPointF at) {
        const qreal ratio = devicePixelRatioF();
        Event e = controlEvent(window_, control_, type);
        e.x = static_cast<int>(std::lround(at.x() * ratio));
        e.y = static_cast<int>(std::lround(at.y() * ratio));
        if (isWindowEnabled(window_)) postEvent(e);
    }

    WindowId window_;
    ControlId control_;
    // Sized in physical pixels and kept in Format_RGB32, or null while the canvas has no area.
    QImage picture_;
    bool input_ = false;
};

// The text cut to at most `limit` units before a whole character.
QString fittedText(QString text, int limit) {
    // The view points into `text`, so the length is worked out before truncate() changes the
    // string. With a limit of 3, "ab" followed by a character of two units is cut to "ab".
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
    text.truncate(static_cast<qsizetype>(wholeCharacterLength(units, static_cast<std::size_t>(std::max(limit, 0)))));
    return text;
}

// Keeps a field from holding half of a surrogate pair at its length limit.
// The field itself cuts what the user types, pastes or drops at the limit by
// units; where that cut falls inside a pair, the lone first half is taken out
// again. When nothing of the edit is left then, the edit is refused: the field
// takes it back as if it had never happened, keeps its undo steps and reports
// nothing.
class WholeCharacterLimit : public QValidator {
public:
    WholeCharacterLimit(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}

    State validate(QString& text, int& cursor) const override {
        // Looks for a first half directly before the cursor, where an insertion ends, with no
        // second half behind it. Below the limit nothing was cut, so nothing is examined.
        if (text.size() == limit_ && cursor > 0 && text[cursor - 1].isHighSurrogate() &&
            (cursor == text.size() || !text[cursor].isLowSurrogate())) {
            QString whole = text;
            whole.remove(cursor - 1, 1);
            // With a limit of 5, typing a two-unit character after "abcd" leaves "abcd" and a
            // first half. Taking the half out gives the old text, so the edit is refused. Pasting
            // "x" and that character after "abc" leaves "abcx", which is new and is kept.
            if (whole == accepted_) return Invalid;
            // The field takes over both the text and the cursor from these references. The removed
            // unit stood before the cursor, so the cursor moves back by one with it.
            text = std::move(whole);
            --cursor;
        }
        // Every text the field keeps passes here first, so this is its text.
        accepted_ = text;
        return Acceptable;
    }

private:
    int limit_;
    // The text last let through, against which an edit is measured. It is mutable because
    // validate() is const in QValidator.
    mutable QString accepted_;
};

// The last step of the create functions: enters the widget under its number and kind, places it
// and shows it. The window must exist, which canAdd() has checked by then. show() is needed
// because a child added to a window already on screen stays hidden otherwise.
template <typename W>
W* addControl(WindowId window, ControlId control, Rect rect, ControlKind kind, W* widget) {
    WindowRecord* w = findWindow(window);
    w->controls[control] = {widget, kind};
    widget->setGeometry(rect.x, rect.y, rect.width, rect.height);
    widget->show();
    return widget;
}

// Each create function asks this first. It makes the unchecked findWindow(window)->client that
// follows valid, and it refuses a number already in use, so an earlier control's record is not
// overwritten.
bool canAdd(WindowId window, ControlId control) {
    const WindowRecord* w = findWindow(window);
    return w && !w->controls.contains(control);
}

// Null for an unknown control as well as for one of another class, so the list functions do
// nothing on, say, a button. ReportList has no Q_OBJECT and cannot be asked for this way; it is
// reached by its recorded kind and a static_cast.
template <typename W>
W* control(WindowId window, ControlId id) {
    return qobject_cast<W*>(findControl(window, id));
}

// The one place where row numbers are checked for the functions that work on a single row: a
// negative row, or one at or past the row count, gives null.
QTreeWidgetItem* listItem(WindowId window, ControlId id, int row) {
    auto* list = control<QTreeWidget>(window, id);
    if (!list || row < 0 || row >= list->topLevelItemCount()) return nullptr;
    return list->topLevelItem(row);
}

// Canvas has no Q_OBJECT, so qobject_cast cannot tell it from another widget. The cast rests on
// the recorded kind, which createCanvas() alone sets to Canvas here.
Canvas* canvas(WindowId window, ControlId id) {
    ControlRecord* c = findControlRecord(window, id);
    return c && c->kind == ControlKind::Canvas ? static_cast<Canvas*>(c->widget) : nullptr;
}

}  // namespace

}  // namespace qt

using namespace qt;

bool createLabel(WindowId window, ControlId id, Rect rect, std::u16string_view text) {
    if (!canAdd(window, id)) return false;
    // The window's client widget becomes the parent and so the owner: Qt deletes the control along
    // with it. The other create functions do the same.
    auto* label = new QLabel(findWindow(window)->client);
    label->setTextFormat(Qt::PlainText);  // no markup, and "&" marks no shortcut letter
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setText(toQString(text));
    addControl(window, id, rect, ControlKind::Label, label);
    return true;
}

// A field leaves undo and redo to the window's shortcuts, where it has them
// (the main window undoes the pack's changes, typing included); elsewhere it
// undoes its own typing.
class Field : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    // Before a key is tried as a shortcut, Qt offers it to the widget with the focus as a
    // ShortcutOverride. QLineEdit would claim undo and redo by accepting it, and the window's
    // shortcuts would not fire.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Control+Y is named separately because the platform's standard redo keys do not
            // include it everywhere.
            const bool undoOrRedo = key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
                                    key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Y);
            if (undoOrRedo && windowHasShortcutFor(key)) {
                // Returning true ends the handling here, while the ignored event tells Qt that the
                // field does not claim the key, so the shortcut gets it.
                event->ignore();
                return true;
            }
        }
        return QLineEdit::event(event);
    }

private:
    // Compares the whole combination, so a shortcut for Control+Shift+Z does not count for
    // Control+Z. In a window without a record the answer is no, and the field keeps its own undo.
    bool windowHasShortcutFor(const QKeyEvent* key) const {
        const QKeySequence pressed(key->keyCombination());
        const std::optional<WindowId> number = windowNumberOf(window());
        const WindowRecord* w = number ? findWindow(*number) : nullptr;
        if (!w) return false;
        return std::any_of(w->shortcuts.begin(), w->shortcuts.end(),
                           [&](const QShortcut* s) { return s->key() == pressed; });
    }
};

bool createField(WindowId window, ControlId id, Rect rect, std::u16string_view text, FieldOptions options) {
    if (!canAdd(window, id)) return false;
    auto* field = new Field(findWindow(window)->client);
    // The limit and its validator come before the text, so the first text already passes through
    // the validator and becomes the one later edits are compared with. A limit of 0 or less leaves
    // QLineEdit's own default.
    if (options.maxLength > 0) {
        field->setMaxLength(options.maxLength);
        field->setValidator(new WholeCharacterLimit(options.maxLength, field));
    }
    field->setReadOnly(options.readOnly);
    field->setText(fittedText(toQString(text), field->maxLength()));
    // textEdited, unlike textChanged, is sent for the user's edits and not for setText(), so texts
    // set by the program are not reported back to it.
    QObject::connect(field, &QLineEdit::textEdited, field,
                     [window, id] { postControlEvent(window, id, ControlEventType::TextChanged); });
    addControl(window, id, rect, ControlKind::Field, field);
    return true;
}

bool createFrame(WindowId window, ControlId id, Rect rect, std::u16string_view caption) {
    if (!canAdd(window, id)) return false;
    auto* frame = new QGroupBox(toQString(caption), findWindow(window)->client);
    addControl(window, id, rect, ControlKind::Frame, frame);
    frame->lower();  // behind the controls it frames
    return true;
}

bool createButton(WindowId window, ControlId id, Rect rect, std::u16string_view text) {
    if (!canAdd(window, id)) return false;
    auto* button = new QPushButton(toQString(text), findWindow(window)->client);
    // In a dialog a push button is otherwise auto-default, and Enter pressed in another control
    // could click it.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button,
                     [window, id] { postControlEvent(window, id, ControlEventType::Clicked); });
    addControl(window, id, rect, ControlKind::Button, button);
    return true;
}

bool createSlider(WindowId window, ControlId id, Rect rect, int minimum, int maximum, int position) {
    // A reversed range is refused here; setRange() would quietly make the minimum the one allowed
    // value.
    if (!canAdd(window, id) || minimum > maximum) return false;
    QSlider* slider = newStepSlider(findWindow(window)->client);
    slider->setRange(minimum, maximum);
    slider->setSingleStep(1);
    // A fifth of the range, but at least one step: 0 to 20 gives 4, while for 1 to 4 the division
    // gives 0 and the step becomes 1.
    slider->setPageStep(std::max(1, (maximum - minimum) / 5));
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    // Set before the signal is connected, so the starting position is not reported as a change.
    // The slider itself brings a position outside the range to the nearer end.
    slider->setValue(position);
    QObject::connect(slider, &QSlider::valueChanged, slider,
                     [window, id] { postControlEvent(window, id, ControlEventType::ValueChanged); });
    addControl(window, id, rect, ControlKind::Slider, slider);
    return true;
}

bool createProgressBar(WindowId window, ControlId id, Rect rect, int minimum, int maximum) {
    if (!canAdd(window, id) || minimum > maximum) return false;
    QProgressBar* bar = newStepProgressBar(findWindow(window)->client);
    bar->setRange(minimum, maximum);
    // A new progress bar starts without a value inside its range, so it is put at the start
    // explicitly.
    bar->setValue(minimum);
    bar->setTextVisible(false);
    addControl(window, id, rect, ControlKind::ProgressBar, bar);
    return true;
}

bool createPictureBox(WindowId window, ControlId id, Rect rect, const Picture& picture) {
    if (!canAdd(window, id)) return false;
    auto* box = new QLabel(findWindow(window)->client);
    box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QImage image = toQImage(picture);
    // Without a usable image the box stays empty, but the control is still created and the result
    // is true.
    if (!image.isNull()) box->setPixmap(QPixmap::fromImage(image));
    addControl(window, id, rect, ControlKind::PictureBox, box);
    return true;
}

bool createReportList(WindowId window, ControlId id, Rect rect, std::span<const ListColumn> columns) {
    if (!canAdd(window, id) || columns.empty()) return false;
    auto* list = new ReportList(window, id, findWindow(window)->client);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    // Lets the view take the first row's height for all and skip measuring each row, which holds
    // only while the rows are equally high.
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setAllColumnsShowFocus(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The toolkit's own drag and drop stays off, since ReportList follows dragged rows through
    // plain mouse events.
    list->setDragEnabled(false);
    list->setColumnCount(static_cast<int>(columns.size()));
    QStringList headers;
    for (const ListColumn& c : columns) headers << toQString(c.header);
    list->setHeaderLabels(headers);
    // A stretched last column would not keep the width given for it below.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionsMovable(false);
    // The header sends sectionClicked only for clickable sections, so HeaderClicked depends on
    // this.
    list->header()->setSectionsClickable(true);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) list->setColumnWidth(i, columns[i].width);
    // The selection stays as visible without the focus as with it.
    QPalette palette = list->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    list->setPalette(palette);
    QObject::connect(list, &QTreeWidget::itemSelectionChanged, list,
                     [window, id] { postControlEvent(window, id, ControlEventType::SelectionChanged); });
    QObject::connect(list->header(), &QHeaderView::sectionClicked, list,
                     [window, id] { postControlEvent(window, id, ControlEventType::HeaderClicked); });
    addControl(window, id, rect, ControlKind::ReportList, list);
    return true;
}

bool createCanvas(WindowId window, ControlId id, Rect rect) {
    if (!canAdd(window, id)) return false;
    auto* c = new Canvas(window, id, findWindow(window)->client);
    addControl(window, id, rect, ControlKind::Canvas, c);
    // The resize event may not arrive before the widget is shown. Fitting the picture now gives it
    // its size even if the window is still hidden.
    c->fitPicture();
    return true;
}

bool controlExists(WindowId window, ControlId id) { return findControl(window, id) != nullptr; }

void setControlText(WindowId window, ControlId id, std::u16string_view text) {
    QWidget* w = findControl(window, id);
    if (!w) return;
    // The program's own changes must not come back to it as events, so the widget's signals are
    // held while the text changes.
    const QSignalBlocker blocker(w);
    const QString t = toQString(text);
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(t);
    else if (auto* field = qobject_cast<QLineEdit*>(w))
        field->setText(fittedText(t, field->maxLength()));
    else if (auto* frame = qobject_cast<QGroupBox*>(w))
        frame->setTitle(t);
    else if (auto* button = qobject_cast<QPushButton*>(w))
        button->setText(t);
}

// An unknown control is null and fails each cast, so it gives an empty text, just as a control
// without any text does.
std::u16string controlText(WindowId window, ControlId id) {
    QWidget* w = findControl(window, id);
    if (auto* label = qobject_cast<QLabel*>(w)) return fromQString(label->text());
    if (auto* field = qobject_cast<QLineEdit*>(w)) return fromQString(field->text());
    if (auto* frame = qobject_cast<QGroupBox*>(w)) return fromQString(frame->title());
    if (auto* button = qobject_cast<QPushButton*>(w)) return fromQString(button->text());
    return {};
}

void setControlEnabled(WindowId window, ControlId id, bool enabled) {
    if (QWidget* w = findControl(window, id)) w->setEnabled(enabled);
}

// The control's own state, apart from its window's: a window disabled while
// one of its owned windows is open keeps the states the program set.
bool isControlEnabled(WindowId window, ControlId id) {
    QWidget* w = findControl(window, id);
    return w && w->isEnabledTo(w->parentWidget());
}

void setControlTooltip(WindowId window, ControlId id, std::u16string_view tooltip) {
    if (QWidget* w = findControl(window, id)) w->setToolTip(toQString(tooltip));
}

std::u16string controlTooltip(WindowId window, ControlId id) {
    QWidget* w = findControl(window, id);
    return w ? fromQString(w->toolTip()) : std::u16string();
}

void setControlAccessibleName(WindowId window, ControlId id, std::u16string_view name) {
    if (QWidget* w = findControl(window, id)) w->setAccessibleName(toQString(name));
}

void setControlAccessibleDescription(WindowId window, ControlId id, std::u16string_view description) {
    if (QWidget* w = findControl(window, id)) w->setAccessibleDescription(toQString(description));
}

void setControlRect(WindowId window, ControlId id, Rect rect) {
    if (QWidget* w = findControl(window, id)) w->setGeometry(rect.x, rect.y, rect.width, rect.height);
}

Rect controlRect(WindowId window, ControlId id) {
    QWidget* w = findControl(window, id);
    if (!w) return {};
    const QRect r = w->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

void focusControl(WindowId window, ControlId id) {
    if (QWidget* w = findControl(window, id)) w->setFocus(Qt::OtherFocusReason);
}

int textWidthPhysical(WindowId window, ControlId id) {
    QWidget* w = findControl(window, id);
    if (!w) return 0;
    // The text is measured as a single line in the control's own font and in logical units; a
    // label's word wrap is not taken into account.
    const qreal logical = QFontMetricsF(w->font()).horizontalAdvance(toQString(controlText(window, id)));
    // Rounded up, so that a control made this wide does not cut the last letter. The small amount
    // taken off keeps a rounding error in the product from costing a pixel: 100.0000000001 gives
    // 100 and not 101.
    return static_cast<int>(std::ceil(logical * w->devicePixelRatioF() - 1e-9));
}

// Links each control to the one before it. Unknown numbers are skipped without breaking the chain:
// with 1, 9 and 2, where 9 does not exist, Tab goes from 1 to 2.
void setTabOrder(WindowId window, std::span<const ControlId> controls) {
    QWidget* previous = nullptr;
    for (ControlId id : controls) {
        QWidget* w = findControl(window, id);
        if (!w) continue;
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

FontId createFont(std::u16string_view face, int pointSize, FontWeight weight) {
    QFont font(toQString(face));
    font.setPointSize(pointSize);
    font.setWeight(weight == FontWeight::Bold ? QFont::Bold : QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferQuality));
    g_fonts.push_back(font);
    // The index of the font just added, so the first one is 0.
    return static_cast<FontId>(g_fonts.size()) - 1;
}

// An unknown font number leaves the control's font as it was.
void setControlFont(WindowId window, ControlId id, FontId font) {
    QWidget* w = findControl(window, id);
    if (w && font >= 0 && font < static_cast<FontId>(g_fonts.size())) w->setFont(g_fonts[font]);
}

// QFont only repeats the family that was asked for; QFontInfo tells which one the system really
// uses in its place.
std::u16string resolvedFontFamily(FontId font) {
    if (font < 0 || font >= static_cast<FontId>(g_fonts.size())) return {};
    return fromQString(QFontInfo(g_fonts[font]).family());
}

void setControlValue(WindowId window, ControlId id, int value) {
    QWidget* w = findControl(window, id);
    // The widget may be null here: QSignalBlocker then does nothing, and both casts below fail.
    const QSignalBlocker blocker(w);
    if (auto* slider = qobject_cast<QSlider*>(w))
        slider->setValue(value);
    else if (auto* bar = qobject_cast<QProgressBar*>(w))
        setProgressValue(bar, value);  // painted at the next frame: a quick run of steps costs one paint
}

int controlValue(WindowId window, ControlId id) {
    QWidget* w = findControl(window, id);
    if (auto* slider = qobject_cast<QSlider*>(w)) return slider->value();
    if (auto* bar = qobject_cast<QProgressBar*>(w)) return shownProgressValue(bar);
    return 0;
}

// ---- report lists ---------------------------------------------------------------

int addListRow(WindowId window, ControlId id, std::span<const std::u16string> cells, int value) {
    auto* list = control<QTreeWidget>(window, id);
    if (!list) return -1;
    // Only the list widget's own signals are held. Its model still tells the view about the new
    // row, so the row appears.
    const QSignalBlocker blocker(list);
    auto* item = new QTreeWidgetItem();
    // Cells beyond the last column are dropped, and missing ones stay empty: with 3 columns, 5
    // cells fill three and 2 cells leave the third blank.
    for (int i = 0; i < static_cast<int>(cells.size()) && i < list->columnCount(); ++i)
        item->setText(i, toQString(cells[i]));
    // The program's number for the row lies beside the text of column 0, under a role that is not
    // displayed; listRowValue() reads it from there.
    item->setData(0, Qt::UserRole, value);
    // The list owns the item from here on.
    list->addTopLevelItem(item);
    return list->topLevelItemCount() - 1;
}

int listRowCount(WindowId window, ControlId id) {
    auto* list = control<QTreeWidget>(window, id);
    return list ? list->topLevelItemCount() : 0;
}

void setListCellText(WindowId window, ControlId id, int row, int column, std::u16string_view text) {
    QTreeWidgetItem* item = listItem(window, id, row);
    if (!item) return;
    const QSignalBlocker blocker(item->treeWidget());
    item->setText(column, toQString(text));
}

std::u16string listCellText(WindowId window, ControlId id, int row, int column) {
    QTreeWidgetItem* item = listItem(window, id, row);
    return item ? fromQString(item->text(column)) : std::u16string();
}

void setListRowValue(WindowId window, ControlId id, int row, int value) {
    QTreeWidgetItem* item = listItem(window, id, row);
    if (!item) return;
    const QSignalBlocker blocker(item->treeWidget());
    item->setData(0, Qt::UserRole, value);
}

// An unknown row gives 0, which cannot be told from a row whose value is 0.
int listRowValue(WindowId window, ControlId id, int row) {
    QTreeWidgetItem* item = listItem(window, id, row);
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

// Any row that does not exist, such as -1, means no selection. Signals are held, so a selection
// made by the program is not reported as SelectionChanged.
void selectListRow(WindowId window, ControlId id, int row) {
    auto* list = control<QTreeWidget>(window, id);
    if (!list) return;
    const QSignalBlocker blocker(list);
    if (QTreeWidgetItem* item = listItem(window, id, row)) {
        list->setCurrentItem(item);
    } else {
        // Clearing the selection alone would leave the old row current, and the arrow keys would
        // go on from it; so the current item is taken away as well.
        list->clearSelection();
        list->setCurrentItem(nullptr);
    }
}

// Goes by the selection and not by the current item, since a row can be current without being
// selected.
int selectedListRow(WindowId window, ControlId id) {
    auto* list = control<QTreeWidget>(window, id);
    if (!list) return -1;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.front());
}

void scrollListRowIntoView(WindowId window, ControlId id, int row) {
    if (QTreeWidgetItem* item = listItem(window, id, row)) item->treeWidget()->scrollToItem(item);
}

void setListHeaderText(WindowId window, ControlId id, int column, std::u16string_view text) {
    auto* list = control<QTreeWidget>(window, id);
    if (list && column >= 0 && column < list->columnCount()) list->headerItem()->setText(column, toQString(text));
}

std::u16string listHeaderText(WindowId window, ControlId id, int column) {
    auto* list = control<QTreeWidget>(window, id);
    if (!list || column < 0 || column >= list->columnCount()) return {};
    return fromQString(list->headerItem()->text(column));
}

// ---- dropped files ---------------------------------------------------------------

void acceptFileDrops(WindowId window, ControlId id, bool accept) {
    // Controls of other kinds than the two below are left as they are.
    ControlRecord* c = findControlRecord(window, id);
    if (!c) return;
    if (c->kind == ControlKind::ReportList) {
        // The list's viewport is what lies under the pointer, and the toolkit
        // brings drags to the widget there that takes drops.
        static_cast<ReportList*>(c->widget)->viewport()->setAcceptDrops(accept);
    } else if (c->kind == ControlKind::Canvas) {
        c->widget->setAcceptDrops(accept);
    }
}

// Sets the flag that ReportList reads at the next press; on a control of another kind it does
// nothing.
void allowRowDragging(WindowId window, ControlId id, bool allow) {
    ControlRecord* c = findControlRecord(window, id);
    if (c && c->kind == ControlKind::ReportList) static_cast<ReportList*>(c->widget)->rowsDraggable = allow;
}

// ---- pop-up menus ---------------------------------------------------------------

std::optional<CommandId> popUpMenu(WindowId window, ControlId id, MenuId menuNumber,
                                   std::span<const PopupEntry> entries) {
    QWidget* widget = findControl(window, id);
    if (!widget || entries.empty() || !isWindowEnabled(window)) return std::nullopt;
    // The control's top left corner serves where no better point is known. A list that has been
    // asked for its menu uses the point of the latest request instead.
    QPoint at = widget->mapToGlobal(QPoint(0, 0));
    if (ControlRecord* c = findControlRecord(window, id); c->kind == ControlKind::ReportList) {
        auto* list = static_cast<ReportList*>(c->widget);
        if (list->menuPoint) at = *list->menuPoint;
    }
    QMenu menu(widget);
    menu.setObjectName(QStringLiteral("menu-%1").arg(idNumber(menuNumber)));
    std::vector<std::pair<QAction*, CommandId>> actions;
    std::vector<std::u16string_view> texts;
    for (const PopupEntry& e : entries) texts.push_back(e.text);
    // The letters are chosen for all entries together, as they depend on one another, and come
    // back in the order of the entries; the loop below uses the same index for both.
    const std::vector<int> letters = chooseAccessLetters(texts);  // as the menu bar's menus take theirs
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PopupEntry& e = entries[i];
        QAction* action = menu.addAction(toQString(markAccessLetter(e.text, letters[i])));
        action->setEnabled(e.enabled);
        actions.emplace_back(action, e.command);
    }
    // Runs an event loop of its own until the menu closes, so other events are handled before this
    // line returns. It gives null when the user dismisses the menu; no action matches that, and
    // the result is empty.
    QAction* chosen = menu.exec(at);
    for (const auto& [action, command] : actions)
        if (action == chosen) return command;
    return std::nullopt;
}

// Hands out the oldest batch and forgets it, so one call belongs to one FilesDropped event. With
// no batch waiting the result is empty.
std::vector<std::u16string> takeDroppedFiles() {
    if (g_droppedFiles.empty()) return {};
    // Moved out first, because pop_front() destroys the batch in the queue.
    std::vector<std::u16string> files = std::move(g_droppedFiles.front());
    g_droppedFiles.pop_front();
    return files;
}

namespace qt {
void clearDroppedFiles() { g_droppedFiles.clear(); }
}  // namespace qt

// ---- canvases -------------------------------------------------------------------

void acceptCanvasInput(WindowId window, ControlId id, bool accept) {
    if (Canvas* c = canvas(window, id)) c->acceptInput(accept);
}

// In physical pixels, the unit of the drawing functions and of pointer events: a canvas of 200 x
// 100 at a ratio of 2 gives 400 x 200.
Size canvasPictureSize(WindowId window, ControlId id) {
    Canvas* c = canvas(window, id);
    if (!c) return {};
    c->fitPicture();
    return {c->picture().width(), c->picture().height()};
}

// Copies rows of three bytes per pixel, blue first and the top row first, to (x, y) of the
// picture. `stride` is the distance in bytes from one row to the next and may be larger than width
// * 3 when rows are padded.
void drawCanvasRows(WindowId window, ControlId id, int x, int y, int width, int height, const std::uint8_t* bgr,
                    std::size_t stride) {
    Canvas* c = canvas(window, id);
    if (!c || !bgr || width <= 0 || height <= 0) return;
    c->fitPicture();
    QImage& picture = c->picture();
    // Cuts the target to the picture while the source keeps its own counting. With x = -2 and
    // width = 5, columns 0 to 2 are drawn, and column 0 reads source pixel 2, at byte 6 of its
    // row.
    const int left = std::max(x, 0), right = std::min(x + width, picture.width());
    const int top = std::max(y, 0), bottom = std::min(y + height, picture.height());
    for (int row = top; row < bottom; ++row) {
        const std::uint8_t* source = bgr + static_cast<std::size_t>(row - y) * stride;
        auto* target = reinterpret_cast<QRgb*>(picture.scanLine(row));
        for (int column = left; column < right; ++column) {
            const std::uint8_t* p = source + static_cast<std::size_t>(column - x) * 3;
            target[column] = qRgb(p[2], p[1], p[0]);
        }
    }
    // Only asks for a repaint; several calls in a row are shown by one paint when control returns
    // to the event loop.
    c->update();
}

void fillCanvasRect(WindowId window, ControlId id, Rect r, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    Canvas* c = canvas(window, id);
    if (!c) return;
    c->fitPicture();
    QImage& picture = c->picture();
    const QRect area = QRect(r.x, r.y, r.width, r.height).intersected(picture.rect());
    const QRgb colour = qRgb(red, green, blue);
    // QRect::bottom() is the last row itself, hence the <=. Where the area misses the picture the
    // intersection is an empty QRect with top 0 and bottom -1, and the loop does not run.
    for (int row = area.top(); row <= area.bottom(); ++row) {
        auto* target = reinterpret_cast<QRgb*>(picture.scanLine(row));
        std::fill(target + area.left(), target + area.left() + area.width(), colour);
    }
    c->update();
}

// Returns a copy in 24 bits, so drawing on the canvas afterwards does not change it.
Picture canvasPicture(WindowId window, ControlId id) {
    Canvas* c = canvas(window, id);
    if (!c) return {};
    c->fitPicture();
    const QImage& source = c->picture();
    Picture copy = allocatePicture(source.width(), source.height(), 24);
    // When the copy is empty there is no row to write to; the loop is skipped and the empty
    // picture returned.
    for (int y = 0; y < copy.height && !copy.empty(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        std::uint8_t* to = copy.row(y);
        for (int x = 0; x < copy.width; ++x) {
            // Blue comes first, the same order in which drawCanvasRows() reads its pixels.
            to[3 * x] = static_cast<std::uint8_t>(qBlue(from[x]));
            to[3 * x + 1] = static_cast<std::uint8_t>(qGreen(from[x]));
            to[3 * x + 2] = static_cast<std::uint8_t>(qRed(from[x]));
        }
    }
    return copy;
}

}  // namespace pivora
