#pragma once
// The numbered windows and their parts as the Qt layer keeps them. Internal to
// platform/qt and to the desktop tests, which reach the widgets through it.
#include <QKeySequence>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/picture.h"
#include "platform/windows.h"

class QAccessibleInterface;
class QAction;
class QImage;
class QLabel;
class QMenu;
class QMenuBar;
class QShortcut;
class QStatusBar;
class QToolBar;

namespace pivora::qt {

inline QString toQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}
inline std::u16string fromQString(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// A copy of the picture as a QImage (RGB32 or ARGB32); a null image for an
// empty picture.
QImage toQImage(const Picture& picture);

enum class ControlKind { Label, Field, Frame, Button, Slider, ProgressBar, PictureBox, ReportList, Canvas };

struct ControlRecord {
    QWidget* widget = nullptr;
    ControlKind kind = ControlKind::Label;
};

class ClientArea;
class PlatformWindow;

struct WindowRecord {
    WindowId number{};
    std::optional<WindowId> owner;  // none: a top-level window
    PlatformWindow* top = nullptr;  // owned by the registry (top-level) or by the owner's widget
    ClientArea* client = nullptr;
    QMenuBar* menuBar = nullptr;
    std::map<MenuId, QMenu*> menus;  // the bar itself keeps them in the order they were added
    std::map<CommandId, QAction*> menuEntries;
    std::map<CommandId, bool> menuChecks;  // the check marks as the program set them
    QToolBar* toolBar = nullptr;
    std::map<CommandId, QAction*> toolbarButtons;
    QStatusBar* statusBar = nullptr;
    std::vector<QLabel*> statusFields;
    std::map<ControlId, ControlRecord> controls;
    std::vector<QShortcut*> shortcuts;  // enabled and disabled with the window
    std::map<CommandId, QList<QKeySequence>> commandKeys;  // shown by the command's menu entry
    std::optional<ControlId> acceptButton;  // clicked by Enter
    std::optional<ControlId> cancelButton;  // clicked by Escape
    bool enabled = true;
    bool stoppable = false;  // disabled, its close box and Escape post StopRequest
    bool lastSizeMaximized = false;
};

// The window's record, or nullptr.
WindowRecord* findWindow(WindowId window);
// The control's widget, or nullptr.
QWidget* findControl(WindowId window, ControlId control);
ControlRecord* findControlRecord(WindowId window, ControlId control);
// The number of the window whose top-level widget this is, if any.
std::optional<WindowId> windowNumberOf(const QWidget* top);
// Destroys every window, owned ones first.
void destroyAllWindows();
// True when input to this widget must be dropped: it lies in a disabled window.
bool isInputBlocked(const QObject* receiver);
// Escape pressed in a disabled window that may be stopped: posts StopRequest
// and returns true.
bool takeStopKey(const QObject* receiver, const QEvent* event);
// A top-level window's minimum size `wanted`, from now on kept within its
// screen's available area less the window manager's frame, and its first
// place: centred there, no larger (screen_fit_qt.cpp).
QRect fittedRestoredGeometry(QWidget* top, QSize wanted);

// Forgets the drops whose files were not taken, with the events they belong to.
void clearDroppedFiles();
// The accessibility bus's view of the program's windows (frame for a
// top-level window, dialog for an owned one) and of canvases (a picture);
// nullptr for everything else, which the toolkit describes itself.
QAccessibleInterface* accessibleInterface(const QString& className, QObject* object);
// Marks a widget as a canvas for accessibleInterface; set before the widget
// gets its parent, which is when the bus first asks for it.
inline constexpr const char* kCanvasProperty = "pivoraCanvas";

// The file dialogs' detail view: sizes and dates as the toolkit's current
// language writes them. The file model writes them as the user's locale
// does, which the program's choice of language does not change; a proxy model
// in its place would break the dialog's selection of typed names.
class LanguageFormatsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The text shown for the index: for the size and date columns the
    // language's, for the others the model's.
    QString shownText(const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The top-level widget of a numbered window. It never closes itself: a close
// request becomes an event for the program.
class PlatformWindow : public QWidget {
public:
    PlatformWindow(WindowId number, QWidget* owner, Qt::WindowFlags flags);
    WindowId number() const { return number_; }
    void layoutParts();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Enter and Escape that no control took, as the dialog's buttons.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WindowId number_;
};

// Everything below the menu bar: toolbar at the top, status bar at the bottom,
// the program's controls placed in between in client coordinates.
class ClientArea : public QWidget {
public:
    ClientArea(WindowId number, QWidget* parent);
    void layoutParts();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    WindowId number_;
};

}  // namespace pivora::qt
