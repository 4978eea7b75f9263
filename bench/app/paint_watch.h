#pragma once
// For the window benchmarks: when a widget of the program next paints.
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace pivora::bench {

// Notes the first paint of a widget after it is armed.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) : widget_(widget) {
        if (widget_) widget_->installEventFilter(this);
    }
    void arm() { painted_ = false; }
    bool painted() const { return painted_; }
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (receiver == widget_ && event->type() == QEvent::Paint) painted_ = true;
        return false;
    }

private:
    QWidget* widget_;
    bool painted_ = false;
};

}  // namespace pivora::bench
