#pragma once
// Shared by the real-window tests: a virtual X screen (Xvfb) with the
// openbox window manager, a private home and runtime folder, the test's own
// connection to the screen for screenshots, and a copy of the program folder
// the program is started from, so that it must find its files from its own
// location.
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <filesystem>
#include <memory>
#include <string>

namespace pivora::realwindow {

// Waits for a condition, checking every 50 ms, for at most `limit` checks.
template <typename F>
bool eventually(F condition, int limit = 400) {
    for (int i = 0; i < limit; ++i) {
        if (condition()) return true;
        QThread::msleep(50);
    }
    return condition();
}

struct Result {
    int exitCode = -1;  // -2 after a crash, -1 when it did not end within the time
    QString output;     // its standard output, blanks at both ends trimmed
};

Result run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env, int msecs = 30000);

// Started by start() (use it inside ASSERT_NO_FATAL_FAILURE), ended by stop()
// or with the object: the program if still running, the test's connection,
// the window manager and the screen, and the folders.
class VirtualScreen {
public:
    VirtualScreen() = default;
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;
    ~VirtualScreen() { stop(); }

    // A screen of width x height pixels; `name` names the work folder in
    // the temporary folder (with the process number added) and the test's
    // own connection.
    void start(const std::string& name, int width, int height);
    void stop();

    std::filesystem::path work;       // home/, elsewhere/ (a working folder), runtime/, program/
    std::filesystem::path artifacts;  // where screenshots go
    QString display;                  // ":n"
    // The program's environment: the screen, the private home, no scale
    // factor and no other window system.
    QProcessEnvironment env;
    QProcess xvfb, windowManager, program;
    std::unique_ptr<QGuiApplication> gui;

private:
    std::string applicationName_;
};

}  // namespace pivora::realwindow
