// pivora-builder-startup-report: the desktop program as it ships, with a
// report of its start-up for the start-up benchmark and for the tests that
// start the program as a process. The program itself carries none of it.
//
// The first window shown (the main window) reports on the standard output, in
// steady-clock nanoseconds, when it is first exposed ("window shown") and when
// its first frame has been painted and handed to the window system ("first
// frame"). Then the process ends at once, with exit code 0 and nothing
// written; with PIVORA_STARTUP_REPORT=print it goes on as the program would.
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/desktop_program.h"

namespace {

class StartupReport : public QObject {
public:
    explicit StartupReport(bool exitAfterFirstFrame) : exitAfterFirstFrame_(exitAfterFirstFrame) {}

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::Expose && !shown_) {
            auto* window = qobject_cast<QWindow*>(receiver);
            if (window && window->isTopLevel() && window->isExposed()) {
                shown_ = window;
                report("window shown");
            }
        } else if (event->type() == QEvent::Paint && shown_ && !painted_) {
            auto* widget = qobject_cast<QWidget*>(receiver);
            if (widget && widget->window()->windowHandle() == shown_) {
                painted_ = true;
                // Runs once the whole frame has been painted and handed on.
                QMetaObject::invokeMethod(this, [this] { firstFrame(); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    static void report(const char* what) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("pivora-builder: %s %lld\n", what,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        std::fflush(stdout);
    }
    void firstFrame() {
        report("first frame");
        if (exitAfterFirstFrame_) std::_Exit(0);
        QCoreApplication::instance()->removeEventFilter(this);
    }

    bool exitAfterFirstFrame_;
    QWindow* shown_ = nullptr;
    bool painted_ = false;
};

// Called by the toolkit as the program's application object is made, before
// any window.
void installStartupReport() {
    const char* mode = std::getenv("PIVORA_STARTUP_REPORT");
    QCoreApplication* application = QCoreApplication::instance();
    auto* report = new StartupReport(!(mode && std::string_view(mode) == "print"));
    report->setParent(application);
    application->installEventFilter(report);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installStartupReport)

int main(int argc, char** argv) { return pivora::runDesktopProgram(argc, argv); }
