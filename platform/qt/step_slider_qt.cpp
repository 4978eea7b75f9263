// A slider with a tick at every step. The style places the handle and the
// ticks at whole logical pixels, the value's share of the groove rounded,
// so ticks 185 / 9 = 20.6 pixels apart came out 20 and 21 pixels apart, and
// at 150 % the half pixels made them 30, 31 or 32 physical pixels apart and
// one or two wide. The slider hands the style a groove a few pixels shorter
// than the widget, from its left edge (where the style draws the ticks
// whatever the groove's place), so that a step is a whole number of logical
// pixels that is a whole number of physical ones too; the handle, the ticks
// and the mouse all use that groove.
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <cmath>

#include "platform/qt/step_slider.h"

namespace pivora::qt {
namespace {

bool whole(double pixels) { return std::abs(pixels - std::round(pixels)) < 1e-6; }

class StepSlider : public QSlider {
public:
    explicit StepSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

protected:
    void initStyleOption(QStyleOptionSlider* option) const override {
        QSlider::initStyleOption(option);
        const int steps = option->maximum - option->minimum;
        if (option->orientation != Qt::Horizontal || steps <= 0) return;
        const int handle = style()->pixelMetric(QStyle::PM_SliderLength, option, this);
        const int span = option->rect.width() - handle;
        if (span < steps) return;
        // The widest step that fits and is whole in physical pixels; at a
        // ratio where none is, the widest whole logical one.
        const double ratio = devicePixelRatioF();
        int step = span / steps;
        while (step > 1 && !whole(step * ratio)) --step;
        if (!whole(step * ratio)) step = span / steps;
        option->rect.setWidth(handle + step * steps);
    }
};

}  // namespace

QSlider* newStepSlider(QWidget* parent) { return new StepSlider(parent); }

}  // namespace pivora::qt
