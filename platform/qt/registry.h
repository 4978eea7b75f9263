#pragma once
// The numbered windows and their parts as the Qt layer keeps them. Internal to
// platform/qt and to the desktop tests, which reach the widgets through it.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/picture.h"
#include "platform/windows.h"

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
    int number = 0;
    int owner = -1;
    PlatformWindow* top = nullptr;  // owned by the registry (top-level) or by the owner's widget
    ClientArea* client = nullptr;
    QMenuBar* menuBar = nullptr;
    std::vector<QMenu*> menus;
    std::map<int, QAction*> menuEntries;
    std::map<int, bool> menuChecks;  // the check marks as the program set them
    QToolBar* toolBar = nullptr;
    std::map<int, QAction*> toolbarButtons;
    QStatusBar* statusBar = nullptr;
    std::vector<QLabel*> statusFields;
    std::map<int, ControlRecord> controls;
    std::vector<QShortcut*> shortcuts;
    bool enabled = true;
    bool lastSizeMaximized = false;
};

// The window's record, or nullptr.
WindowRecord* findWindow(int window);
// The control's widget, or nullptr.
QWidget* findControl(int window, int control);
ControlRecord* findControlRecord(int window, int control);
// The window number of a top-level widget, or -1.
int windowNumberOf(const QWidget* top);
// Destroys every window, owned ones first.
void destroyAllWindows();
// True when input to this widget must be dropped: it lies in a disabled window.
bool isInputBlocked(const QObject* receiver);

// The top-level widget of a numbered window. It never closes itself: a close
// request becomes an event for the program.
class PlatformWindow : public QWidget {
public:
    PlatformWindow(int number, QWidget* owner, Qt::WindowFlags flags);
    int number() const { return number_; }
    void layoutParts();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int number_;
};

// Everything below the menu bar: toolbar at the top, status bar at the bottom,
// the program's controls placed in between in client coordinates.
class ClientArea : public QWidget {
public:
    ClientArea(int number, QWidget* parent);
    void layoutParts();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int number_;
};

}  // namespace pivora::qt
