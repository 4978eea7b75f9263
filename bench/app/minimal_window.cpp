// The baseline: a Qt program that shows one empty maximized window and
// reports it the way pivora-builder does under PIVORA_BENCH_SHOWN=exit.
#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(1280, 720);
    window.showMaximized();
    while (!window.windowHandle()->isExposed()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    std::puts("minimal: window shown");
    std::fflush(stdout);
    return 0;
}
