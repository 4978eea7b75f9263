/*
 * Starts the platform once for the whole test binary and lets tests act as the user while a call
 * under test blocks. Answers to modal boxes are zero-time timers that must be armed before the
 * blocking call, because they run in the event loop which that call spins. Painted widgets are
 * judged by rendering them to an image and reading its pixels. The environment has to be prepared
 * before the platform is built, and the runtime folder is removed only after the platform is gone.
 */
#include "desktop_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "platform/desktop.h"
#include "platform/qt/registry.h"

namespace pivora::test {

void processPending() {
    // Several rounds, because handling one event can post others: a click may queue a repaint that
    // a single pass would leave behind.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The condition is asked before each round and once more at the end, so it must tolerate repeated
// calls. With zero rounds it is still evaluated once.
bool processUntil(const std::function<bool()>& condition, int rounds) {
    for (int i = 0; i < rounds && !condition(); ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return condition();
}

std::vector<Event> takeQueuedEvents() {
    // Input that is still pending may yet produce events, so it is handled first. The hasEvent()
    // guard then matters because waitEvent() would block on an empty queue.
    processPending();
    std::vector<Event> events;
    while (hasEvent()) events.push_back(waitEvent());
    return events;
}

namespace {

// Checks again and again (a zero-time timer each round) until the modal
// widget exists, then acts on it; gives up after many rounds.
}  // namespace

void whenModalAppears(std::function<bool(QWidget*)> act, int roundsLeft) {
    // Using qApp as context ties the callback to the application's lifetime. The lambda is mutable
    // so that `act` can be moved on into the next round instead of being copied each time.
    QTimer::singleShot(0, qApp, [act = std::move(act), roundsLeft]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && act(modal)) return;
        // Also reached when `act` returned false, for example because the dialog is up but not
        // filled yet. `roundsLeft` counts the retries, so 0 still means one look.
        if (roundsLeft > 0) whenModalAppears(std::move(act), roundsLeft - 1);
    });
}

// `seen` is kept as a bare pointer and written from the event loop, so it must outlive the box.
void answerNextMessageBox(int standardButton, ModalSeen* seen) {
    whenModalAppears([standardButton, seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return false;
        // Read before the click, since the click ends the box. The details are recorded even if
        // the wanted button turns out not to exist.
        if (seen) {
            seen->appeared = true;
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->icon = box->icon();
            seen->buttons = static_cast<int>(box->standardButtons());
        }
        QAbstractButton* button = box->button(static_cast<QMessageBox::StandardButton>(standardButton));
        if (!button) return false;
        button->click();
        return true;
    });
}

void answerNextFileDialog(const QString& typed, QString* nameFilter, QStringList* nameFilters) {
    whenModalAppears([typed, nameFilter, nameFilters](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) return false;
        if (nameFilter) *nameFilter = dialog->selectedNameFilter();
        if (nameFilters) *nameFilters = dialog->nameFilters();
        // "fileNameEdit" is the object name inside Qt's own widget dialog; a native system dialog
        // has no such child to find.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit) return false;
        edit->setText(typed);
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    });
}

QWidget* toolbarButtonWidget(WindowId window, CommandId command) {
    const qt::WindowRecord* w = qt::findWindow(window);
    if (!w || !w->toolBar || !w->toolbarButtons.contains(command)) return nullptr;
    // The button is recognised by its default action, which is the same action the window record
    // keeps for the command.
    for (QToolButton* b : w->toolBar->findChildren<QToolButton*>())
        if (b->defaultAction() == w->toolbarButtons.at(command)) return b;
    return nullptr;
}

EventWatchdog::EventWatchdog(std::chrono::milliseconds limit, std::string what, std::function<void()> onTimeout)
    : timer_(std::make_unique<QTimer>()) {
    timer_->setSingleShot(true);
    // The timer is both sender and context, so destroying it with the watchdog also drops the
    // connection and the captured `this` cannot dangle.
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(),
                     [this, limit, what = std::move(what), onTimeout = std::move(onTimeout)] {
                         // Set before the callback and the event, so that a loop woken by either
                         // already sees fired() as true.
                         fired_ = true;
                         ADD_FAILURE() << "nothing arrived within " << limit.count() << " ms: " << what;
                         if (onTimeout) onTimeout();
                         postEvent(watchdogEvent());
                     });
    timer_->start(limit);
}

// The timer goes with the watchdog, so a wait that ended in time leaves
// nothing behind that could fire later.
EventWatchdog::~EventWatchdog() = default;

int paintedPixelsOfColour(QWidget* widget, unsigned colour) {
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // RGB32 pixels carry 0xFF in the top byte, which the mask removes before comparing. The
        // count is in physical pixels: a 10 x 10 logical square at ratio 2 gives 400.
        for (int x = 0; x < image.width(); ++x) count += (row[x] & 0xFFFFFFu) == colour;
    }
    return count;
}

std::vector<PaintedMark> paintedTickMarks(QWidget* slider, double ratio) {
    QPixmap pixmap(slider->size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::white);
    slider->render(&pixmap);
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<PaintedMark> most;
    // Only the bottom third is scanned: for 30 rows, rows 20 to 29.
    for (int y = image.height() * 2 / 3; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::vector<PaintedMark> marks;
        for (int x = 0; x < image.width(); ++x) {
            // The row's first pixel serves as its background. Everything that differs counts as
            // mark, so neighbouring pixels of different shades join into one: marked columns 5, 6
            // and 9 give {5, 2} and {9, 1}.
            if (row[x] == row[0]) continue;
            if (!marks.empty() && marks.back().column + marks.back().width == x)
                ++marks.back().width;
            else
                marks.push_back({x, 1});
        }
        // A strict comparison, so the topmost of equally good rows wins.
        if (marks.size() > most.size()) most = marks;
    }
    return most;
}

std::vector<PaintedMark> evenMarksLike(const std::vector<PaintedMark>& marks, int count) {
    if (marks.empty() || count < 2) return {};
    // Marks from column 10 to 110 with a count of 6 give a gap of 20. The division truncates, so a
    // span of 103 also gives 20 and the last mark lands at 100. The early return keeps the divisor
    // from being zero.
    const int gap = (marks.back().column - marks.front().column) / (count - 1);
    std::vector<PaintedMark> even;
    for (int i = 0; i < count; ++i) even.push_back({marks.front().column + i * gap, marks.front().width});
    return even;
}

TemporaryFolder::TemporaryFolder() {
    // The process id separates test binaries running side by side, the counter separates folders
    // within one.
    static std::atomic<int> counter{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path() /
                                       ("pivora-desktop-test-" + std::to_string(QCoreApplication::applicationPid()) +
                                        "-" + std::to_string(counter++));
    // A process id can be reused, so a folder left by an earlier run is cleared first.
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    native = base.string();
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // The overload with an error code does not throw on a file system error, which would end the
    // program if it left a destructor.
    std::filesystem::remove_all(native, ignored);
}

std::u16string TemporaryFolder::path() const {
    const QString p = QString::fromStdString(native) + QLatin1Char('/');
    return std::u16string(reinterpret_cast<const char16_t*>(p.utf16()), static_cast<std::size_t>(p.size()));
}

}  // namespace pivora::test

namespace {

// Offscreen unless a display is given; a 1920 x 1080 screen; a private
// runtime folder so that the toolkit has nothing to complain about.
std::filesystem::path prepareEnvironment() {
    const std::filesystem::path base = std::filesystem::temp_directory_path() /
                                       ("pivora-desktop-runtime-" + std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(base);
    // Qt warns about a runtime folder that others can access, hence exactly 0700.
    std::filesystem::permissions(base, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(base.string()));
    // If either variable is set, the caller's choice of display stands.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const std::filesystem::path config = base / "offscreen.json";
        QFile file(QString::fromStdString(config.string()));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": true,
                "screens": [{"name": "screen", "x": 0, "y": 0, "width": 1920, "height": 1080,
                "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            // Closing flushes the text to disk before the platform plugin reads it.
            file.close();
        }
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(config.string()));
    }
    return base;
}

}  // namespace

int main(int argc, char** argv) {
    // Takes the test framework's own flags out of argv, so the platform gets only the rest.
    testing::InitGoogleTest(&argc, argv);
    const std::filesystem::path runtime = prepareEnvironment();
    int result = 0;
    {
        pivora::DesktopPlatform platform(argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
    return result;
}
