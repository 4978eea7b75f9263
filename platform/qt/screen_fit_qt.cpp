// A top-level window that fits its screen. Its sizes are asked for in
// logical pixels, and a scaled screen has fewer of them: at 150 % a screen
// of 1920 x 1080 pixels has 1280 x 720, so a minimum of that size would put
// the frame's title bar and the window's bottom edge off the screen. The
// minimum, and the restored size, are kept within the screen's available
// area less the window manager's frame, on every move, resize and change of
// screen; before the window manager has framed the window, its frame is
// reckoned at a title bar and a border.
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

#include "platform/qt/registry.h"

namespace pivora::qt {
namespace {

QSize frameAround(const QWidget* top) {
    const QSize framed = top->frameGeometry().size() - top->size();
    if (framed.width() > 0 || framed.height() > 0) return framed;
    const int border = std::max(top->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, top), 4);
    return {2 * border, top->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, top) + 2 * border};
}

class ScreenFit : public QObject {
public:
    ScreenFit(QWidget* top, QSize wanted) : QObject(top), top_(top), wanted_(wanted) {
        top->installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ScreenChangeInternal:
            if (watched == top_) fit();
            break;
        default: break;
        }
        return false;
    }

private:
    void fit() {
        const QScreen* screen = top_->screen() ? top_->screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        const QRect available = screen->availableGeometry();
        const QSize room = (available.size() - frameAround(top_)).expandedTo(QSize(1, 1));
        const QSize minimum = wanted_.boundedTo(room);
        if (top_->minimumSize() != minimum) top_->setMinimumSize(minimum);
        if (top_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
        if (top_->width() > room.width() || top_->height() > room.height()) top_->resize(top_->size().boundedTo(room));
    }

    QWidget* top_;
    QSize wanted_;
};

}  // namespace

QRect fittedRestoredGeometry(QWidget* top, QSize wanted) {
    new ScreenFit(top, wanted);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return QRect(QPoint(0, 0), wanted);
    const QRect available = screen->availableGeometry();
    const QSize frame = frameAround(top);
    QRect placed = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                       wanted.boundedTo((available.size() - frame).expandedTo(QSize(1, 1))),
                                       available.adjusted(frame.width() / 2, frame.height() - frame.width() / 2,
                                                          -frame.width() / 2, -frame.width() / 2));
    return placed;
}

}  // namespace pivora::qt
