#pragma once
// Shared by the desktop tests: the offscreen set-up done before the platform
// exists, and ways to answer modal boxes and let the window system run.
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include "platform/windows.h"

class QWidget;

namespace pivora::test {

// Lets the window system handle what is pending (input, painting, posted
// calls) without waiting for anything new.
void processPending();

// Lets the window system run until the condition holds or `rounds` rounds of
// pending work have passed; the result is the condition.
bool processUntil(const std::function<bool()>& condition, int rounds = 2000);

// The events that the last actions queued, taken off the queue.
std::vector<Event> takeQueuedEvents();
// Drops whatever is queued.
inline void drainEvents() { takeQueuedEvents(); }

// When the next modal box or dialog appears, presses its button with this
// text ("&Yes", "&No", "OK", …) or, for a QMessageBox, its standard button.
// `seen` receives the box's text, title and icon when given.
struct ModalSeen {
    QString title;
    QString text;
    int icon = 0;       // QMessageBox::Icon
    int buttons = 0;    // QMessageBox::StandardButtons
    bool appeared = false;
};
void answerNextMessageBox(int standardButton, ModalSeen* seen = nullptr);

// When the next file dialog appears, types the text into its file name field
// and presses Return; `nameFilter` receives the filter selected at the start
// (as shown), `nameFilters` all of them with their masks.
void answerNextFileDialog(const QString& typed, QString* nameFilter = nullptr, QStringList* nameFilters = nullptr);

// The toolbar button of a command.
QWidget* toolbarButtonWidget(int window, int command);
// How many pixels of the widget, as painted at its screen's ratio, have
// exactly this colour (0xRRGGBB).
int paintedPixelsOfColour(QWidget* widget, unsigned colour);

// A fresh empty folder for one test, removed with the object.
struct TemporaryFolder {
    TemporaryFolder();
    ~TemporaryFolder();
    std::u16string path() const;  // ends in "/"
    std::string native;           // without the "/"
};

}  // namespace pivora::test
