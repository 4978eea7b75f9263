// A job's progress bar. The bar paints the value of the newest step at the
// next frame, with its label's text from the same call, so that the two never
// show different steps. A screen reader follows the bar's value and the
// label's name on the accessibility bus; a build's steps can come hundreds a
// second, so the bus hears of them at most four times a second: the first
// change at once, and the newest of those that follow when the quarter
// second is up. The toolkit tells the bus of every new value of a bar and
// every new text of a label without a name of its own, so the value the bus
// reads is held back here and the label carries its text as its name.
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <QTimer>

#include <algorithm>

#include "platform/qt/progress_bar.h"
#include "platform/qt/registry.h"
#include "platform/windows.h"

namespace pivora::qt {
namespace {

class StepProgressBar : public QProgressBar {
public:
    explicit StepProgressBar(QWidget* parent) : QProgressBar(parent) {
        toldLater_.setSingleShot(true);
        QObject::connect(&toldLater_, &QTimer::timeout, this, [this] { tell(); });
    }

    int shown() const { return shown_; }

    void showStep(QLabel* label, const QString& text, int value) {
        shown_ = std::clamp(value, minimum(), maximum());
        label_ = label;
        text_ = text;
        if (label) {
            // Named first, so that the new text alone tells the bus nothing.
            if (label->accessibleName().isEmpty()) label->setAccessibleName(text);
            label->setText(text);
        }
        update();
        if (!told_.isValid() || told_.elapsed() >= kProgressToldEveryMs) {
            tell();
        } else if (!toldLater_.isActive()) {
            toldLater_.start(static_cast<int>(std::max<qint64>(kProgressToldEveryMs - told_.elapsed(), 1)));
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionProgressBar option;
        initStyleOption(&option);
        option.progress = shown_;
        painter.drawControl(QStyle::CE_ProgressBar, option);
    }

private:
    void tell() {
        toldLater_.stop();
        told_.start();
        if (label_ && label_->accessibleName() != text_) label_->setAccessibleName(text_);
        // The bar would repaint at once for its new value; it is painted
        // with the rest of the window at the next frame instead.
        setUpdatesEnabled(false);
        setValue(shown_);
        setUpdatesEnabled(true);
    }

    int shown_ = 0;
    QPointer<QLabel> label_;
    QString text_;
    QElapsedTimer told_;
    QTimer toldLater_;
};

}  // namespace

QProgressBar* newStepProgressBar(QWidget* parent) { return new StepProgressBar(parent); }

int shownProgressValue(const QProgressBar* bar) {
    const auto* step = dynamic_cast<const StepProgressBar*>(bar);
    return step ? step->shown() : bar->value();
}

void setProgressValue(QProgressBar* bar, int value) {
    if (auto* step = dynamic_cast<StepProgressBar*>(bar)) {
        step->showStep(nullptr, {}, value);
        return;
    }
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(true);
}

void showProgressStep(QProgressBar* bar, QLabel* label, const QString& text, int value) {
    if (auto* step = dynamic_cast<StepProgressBar*>(bar)) step->showStep(label, text, value);
}

}  // namespace pivora::qt

namespace pivora {

void showProgressStep(WindowId window, ControlId label, ControlId bar, std::u16string_view text, int value) {
    auto* progress = qobject_cast<QProgressBar*>(qt::findControl(window, bar));
    if (!progress) return;
    qt::showProgressStep(progress, qobject_cast<QLabel*>(qt::findControl(window, label)), qt::toQString(text), value);
}

}  // namespace pivora
