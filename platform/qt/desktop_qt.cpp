// The platform's set-up, the event queue and the input rule for disabled
// windows.
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QLocale>
#include <QMetaObject>
#include <QTranslator>
#include <QWidget>

#include <algorithm>
#include <array>
#include <string>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <malloc.h>
#include <mutex>
#include <string_view>

#include "platform/desktop.h"
#include "platform/qt/registry.h"
#include "platform/windows.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define PIVORA_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#include <sanitizer/tsan_interface.h>
#define PIVORA_TSAN 1
#endif
#endif

namespace pivora {

namespace {

// A wake event is made on the posting thread and read on the user-interface
// thread; the toolkit's posted-event queue orders the two, but its lock lives
// in the toolkit's own library, which ThreadSanitizer does not see. The
// hand-over is told to ThreadSanitizer here; elsewhere these do nothing.
#ifdef PIVORA_TSAN
void handOverWakeEvent(void* sync) { __tsan_release(sync); }
void takeOverEvent(void* sync) { __tsan_acquire(sync); }
#else
void handOverWakeEvent(void*) {}
void takeOverEvent(void*) {}
#endif
int g_wakeEventSync = 0;  // the address the two name

std::mutex g_queueMutex;
std::deque<Event> g_queue;
std::atomic<bool> g_wakePending{false};
QEventLoop* g_waitLoop = nullptr;  // the loop waitEvent runs while nothing is queued

// Lives on the user-interface thread; a wake event sent to it ends the wait.
class Waker : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        g_wakePending.store(false);
        if (g_waitLoop) g_waitLoop->quit();
        return true;
    }
};
Waker* g_waker = nullptr;

// Drops the user's input to disabled windows; owned windows stay usable.
class InputFilter : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        takeOverEvent(&g_wakeEventSync);  // every event passes here first, a wake event too
        switch (event->type()) {
        case QEvent::KeyPress:
            // Escape still reaches a disabled window that may be stopped.
            return qt::takeStopKey(receiver, event) || qt::isInputBlocked(receiver);
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return qt::isInputBlocked(receiver);
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            // Refused, not only unseen: a drag move starts with the answer to
            // the move before it, and a refused drop tells the source that
            // nothing was taken.
            if (!qt::isInputBlocked(receiver)) return false;
            event->ignore();
            return true;
        default:
            return false;
        }
    }
};

QtMessageHandler g_previousHandler = nullptr;

// A window system that cannot be reached is fatal to the toolkit; the program
// still ends with exit code 0, as in every other case.
void setUpMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(0);
    }
    if (g_previousHandler) g_previousHandler(type, context, message);
}

void wake() {
    if (!g_waker || g_wakePending.exchange(true)) return;
    auto* event = new QEvent(QEvent::User);
    handOverWakeEvent(&g_wakeEventSync);
    QCoreApplication::postEvent(g_waker, event);
}

}  // namespace

struct DesktopPlatform::Impl {
    // The toolkit gets the program's name alone: options on the command line
    // ("-platform", "-style", "-stylesheet", "-reverse", …) would otherwise
    // change how the program runs, and the program ignores its command line.
    explicit Impl(const char* programName)
        : name(programName ? programName : "pivora-builder"), arguments{name.data(), nullptr},
          application(count, arguments.data()) {}
    std::string name;
    std::array<char*, 2> arguments;
    int count = 1;
    QApplication application;
    Waker waker;
    InputFilter inputFilter;
    QTranslator toolkitTexts;
};

namespace {
QTranslator* g_toolkitTexts = nullptr;  // the platform's, while it exists
}  // namespace

DesktopPlatform::DesktopPlatform(int& argc, char** argv) {
    // Pictures of 25 to 33 MB come and go as slots are filled and emptied.
    // The C library would otherwise raise its threshold for mapping large
    // blocks after the first is released and then keep released pictures in
    // its heap; a fixed threshold returns each one to the system at once.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    g_previousHandler = qInstallMessageHandler(setUpMessageHandler);
    impl_ = std::make_unique<Impl>(argc > 0 && argv ? argv[0] : nullptr);
    qInstallMessageHandler(g_previousHandler);
    // The toolkit sets the locale from the environment; numbers keep the C form
    // so that texts written by the program read the same everywhere.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);
    impl_->application.installEventFilter(&impl_->inputFilter);
    QAccessible::installFactory(qt::accessibleInterface);
    g_waker = &impl_->waker;
    g_toolkitTexts = &impl_->toolkitTexts;
}

void DesktopPlatform::useToolkitLanguage(std::u16string_view languageId) {
    if (!g_toolkitTexts) return;
    QTranslator& texts = *g_toolkitTexts;
    QCoreApplication::removeTranslator(&texts);
    // "hu_HU" finds qtbase_hu_HU.qm, then qtbase_hu.qm; nothing found leaves English.
    const QLocale locale(qt::toQString(languageId));
    // The toolkit's dates and numbers follow the language too, or the user's
    // locale for a language the toolkit does not know.
    QLocale::setDefault(locale.language() == QLocale::C ? QLocale::system() : locale);
    if (texts.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&texts);
}

DesktopPlatform::~DesktopPlatform() {
    qt::destroyAllWindows();
    QAccessible::removeFactory(qt::accessibleInterface);
    QCoreApplication::removeTranslator(&impl_->toolkitTexts);
    g_toolkitTexts = nullptr;
    g_waker = nullptr;
    qt::clearDroppedFiles();
    std::lock_guard lock(g_queueMutex);
    g_queue.clear();
    g_wakePending.store(false);
}

void postEvent(const Event& event) {
    {
        std::lock_guard lock(g_queueMutex);
        if (event.kind == EventKind::SizeChange && !event.fromMaximize) {
            std::erase_if(g_queue, [&](const Event& e) { return e.kind == event.kind && e.window == event.window; });
        }
        // Only the newest place of a drag matters; one behind a press or a
        // release keeps its place in the order.
        const auto dragOf = [&](const Event& e) {
            return e.kind == EventKind::Control && e.type == ControlEventType::PointerDragged &&
                   e.window == event.window && e.control == event.control;
        };
        if (dragOf(event) && !g_queue.empty() && dragOf(g_queue.back())) g_queue.pop_back();
        g_queue.push_back(event);
    }
    wake();
}

bool hasEvent() {
    std::lock_guard lock(g_queueMutex);
    return !g_queue.empty();
}

Event waitEvent() {
    // While events keep coming, the window system still gets its turn every
    // few milliseconds (painting, input, timers), so a flood of events cannot
    // stall the windows for longer than a frame.
    static auto lastTurn = std::chrono::steady_clock::now();
    constexpr auto kLongestWithoutATurn = std::chrono::milliseconds(4);
    for (;;) {
        if (hasEvent() && std::chrono::steady_clock::now() - lastTurn > kLongestWithoutATurn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            lastTurn = std::chrono::steady_clock::now();
        }
        {
            std::lock_guard lock(g_queueMutex);
            if (!g_queue.empty()) {
                Event e = g_queue.front();
                g_queue.pop_front();
                return e;
            }
        }
        // A real event loop (not a bare processEvents) so that deferred
        // deletions of the toolkit run too. It blocks in the window system
        // until the next posted event ends it.
        QEventLoop loop;
        g_waitLoop = &loop;
        if (!hasEvent()) loop.exec();
        g_waitLoop = nullptr;
        lastTurn = std::chrono::steady_clock::now();
    }
}

void setControlTextFromAnyThread(WindowId window, ControlId control, std::u16string text) {
    if (!g_waker) return;
    QMetaObject::invokeMethod(
        g_waker, [window, control, text = std::move(text)] { setControlText(window, control, text); },
        Qt::QueuedConnection);
}

void setControlValueFromAnyThread(WindowId window, ControlId control, int value) {
    if (!g_waker) return;
    QMetaObject::invokeMethod(
        g_waker, [window, control, value] { setControlValue(window, control, value); }, Qt::QueuedConnection);
}

}  // namespace pivora
