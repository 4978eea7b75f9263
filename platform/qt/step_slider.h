#pragma once
// Within platform/qt: a horizontal slider whose tick marks, one a step, lie
// the same number of physical pixels apart at any scale factor.
class QSlider;
class QWidget;

namespace pivora::qt {

QSlider* newStepSlider(QWidget* parent);

}  // namespace pivora::qt
