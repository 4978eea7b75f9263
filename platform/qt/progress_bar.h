#pragma once
// Within platform/qt: the progress bar of a long job, which paints every
// step it is given and tells a screen reader of a few a second.
class QLabel;
class QProgressBar;
class QString;
class QWidget;

namespace pivora::qt {

QProgressBar* newStepProgressBar(QWidget* parent);

// The value painted, which may be ahead of the one a screen reader was told.
int shownProgressValue(const QProgressBar* bar);

// The value alone, painted and told as showProgressStep does.
void setProgressValue(QProgressBar* bar, int value);

// The step's text in `label` (may be null) and its value in `bar`, painted
// together in the next frame; a screen reader hears of both together, the
// newest, at most every kProgressToldEveryMs.
void showProgressStep(QProgressBar* bar, QLabel* label, const QString& text, int value);

inline constexpr int kProgressToldEveryMs = 250;

}  // namespace pivora::qt
