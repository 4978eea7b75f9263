// pivora-guide-pictures: the pictures of the windows that a user guide shows,
// taken from the desktop program itself in the guide's language.
//
// The program starts offscreen over a temporary program folder holding the
// languages and a temporary configuration folder, with the user's locale set
// to the language, so it comes up in that language as it would for a user.
// It then does what the guide tells the reader to do: New, a title and an
// author, pictures added (drawn here, at the size a pack takes), a comment,
// Properties, a camera's larger picture fitted. Each window is grabbed as the
// toolkit paints it.
//
//   pivora-guide-pictures --languages DIR --language de_DE --source de.md --output DIR
//
// Writes new-pack.png, main-window.png, properties.png and fit-picture.png.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "app/desktop_program.h"
#include "app/desktop_state.h"
#include "app/fit_window.h"
#include "app/ids.h"
#include "app/main_loop.h"
#include "app/pack_dialogs.h"
#include "app/slot_editing.h"
#include "guide/guide_source.h"
#include "guide/tool_environment.h"
#include "pack/pack_project.h"
#include "platform/desktop.h"
#include "platform/qt/registry.h"
#include "platform/windows.h"

namespace pivora::guide {
namespace {

// Pictures are only read by the program once decoded; a shorter wait than
// this means something is wrong, and the build should say so, not hang.
constexpr int kWaitLimitMs = 120000;

struct Options {
    QString languagesFolder;
    QString languageId;
    QString source;
    QString output;
};

// A step that did not work: the tool stops, its temporary folders are
// removed, and the build fails with the reason.
struct Failure {
    QString message;
};
[[noreturn]] void fail(const QString& message) { throw Failure{message}; }

Options parseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Takes the window pictures of a user guide."));
    parser.addHelpOption();
    const QCommandLineOption languages(QStringLiteral("languages"), QStringLiteral("folder of the language files"),
                                       QStringLiteral("folder"));
    const QCommandLineOption language(QStringLiteral("language"), QStringLiteral("language file id, e.g. de_DE"),
                                      QStringLiteral("id"));
    const QCommandLineOption source(QStringLiteral("source"), QStringLiteral("the guide's source"),
                                    QStringLiteral("file"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("folder for the pictures"),
                                    QStringLiteral("folder"));
    parser.addOptions({languages, language, source, output});
    parser.process(arguments);
    Options o{parser.value(languages), parser.value(language), parser.value(source), parser.value(output)};
    if (o.languagesFolder.isEmpty() || o.languageId.isEmpty() || o.source.isEmpty() || o.output.isEmpty())
        fail(QStringLiteral("--languages, --language, --source and --output are all needed"));
    return o;
}

std::u16string u16(const QString& text) { return text.toStdU16String(); }

// ------------------------------------------------------- sample pictures

// A landscape at the pack's picture size: sky, sun, three rows of hills and
// a lake, in the colours of the picture's number.
QImage drawLandscape(int number) {
    struct Palette {
        QColor skyTop, skyBottom, sun, far, middle, near;
    };
    static const Palette palettes[] = {
        {{0x2b, 0x4c, 0x7e}, {0xf6, 0xb2, 0x6b}, {0xff, 0xe9, 0xa8}, {0x6d, 0x5a, 0x8c}, {0x3e, 0x4a, 0x6b}, {0x1f, 0x2a, 0x3d}},
        {{0x5d, 0xa9, 0xe9}, {0xd8, 0xee, 0xfa}, {0xff, 0xfb, 0xe6}, {0x8f, 0xb9, 0x9a}, {0x4f, 0x8a, 0x5b}, {0x2d, 0x5e, 0x36}},
        {{0x13, 0x1b, 0x3a}, {0x7a, 0x3e, 0x6b}, {0xff, 0xd0, 0x8a}, {0x4b, 0x2f, 0x5c}, {0x2c, 0x1f, 0x3f}, {0x14, 0x10, 0x22}},
        {{0x9e, 0xc9, 0xe2}, {0xfd, 0xf1, 0xdc}, {0xff, 0xff, 0xff}, {0xc9, 0xa4, 0x6c}, {0xa8, 0x74, 0x3e}, {0x6e, 0x45, 0x24}},
        {{0x47, 0x76, 0x8f}, {0xc5, 0xdd, 0xe3}, {0xf4, 0xf8, 0xf9}, {0x7d, 0x9c, 0xa6}, {0x4d, 0x6f, 0x7b}, {0x2a, 0x45, 0x50}},
        {{0xe2, 0x6d, 0x5a}, {0xfc, 0xd7, 0x7f}, {0xff, 0xf4, 0xc2}, {0xb0, 0x5a, 0x4a}, {0x7c, 0x36, 0x3a}, {0x45, 0x1c, 0x2b}},
    };
    const Palette& p = palettes[number % std::size(palettes)];
    constexpr int w = kPackPictureSize.width, h = kPackPictureSize.height;
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, h * 0.62);
    sky.setColorAt(0, p.skyTop);
    sky.setColorAt(1, p.skyBottom);
    painter.fillRect(image.rect(), sky);

    const QPointF sun(w * (0.25 + 0.1 * (number % 5)), h * (0.28 + 0.04 * (number % 3)));
    QRadialGradient glow(sun, h * 0.35);
    QColor halo = p.sun;
    halo.setAlpha(120);
    glow.setColorAt(0, halo);
    glow.setColorAt(1, Qt::transparent);
    painter.fillRect(image.rect(), glow);
    painter.setPen(Qt::NoPen);
    painter.setBrush(p.sun);
    painter.drawEllipse(sun, h * 0.07, h * 0.07);

    const auto hills = [&](const QColor& colour, double base, double height, double phase, double waves) {
        QPainterPath path(QPointF(0, h));
        for (int x = 0; x <= w; x += 16) {
            const double t = double(x) / w;
            const double y = base - height * (0.6 * std::sin(t * waves * 3.14159 + phase) +
                                              0.4 * std::sin(t * waves * 7.1 + phase * 2.3));
            path.lineTo(x, h * y);
        }
        path.lineTo(w, h);
        path.closeSubpath();
        painter.setBrush(colour);
        painter.drawPath(path);
    };
    hills(p.far, 0.58, 0.07, number * 1.3, 2.0);
    hills(p.middle, 0.68, 0.06, number * 0.7 + 1, 3.0);

    QLinearGradient lake(0, h * 0.74, 0, h);
    lake.setColorAt(0, p.skyBottom.darker(115));
    lake.setColorAt(1, p.skyTop.darker(130));
    painter.fillRect(QRectF(0, h * 0.74, w, h * 0.26), lake);
    painter.setBrush(p.sun.darker(105));
    painter.drawEllipse(QPointF(sun.x(), h * 0.74 + (h * 0.74 - sun.y()) * 0.35), h * 0.05, h * 0.012);

    hills(p.near, 0.86, 0.05, number * 2.1 + 2, 1.5);
    painter.end();
    return image;
}

// --------------------------------------------------------- driving the program

void processPending() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Handles everything queued, as the main loop would.
void dispatchQueued(DesktopState& state) {
    processPending();
    while (hasEvent()) dispatch(state, waitEvent());
    processPending();
}

// Handles events until the condition holds; a run that takes longer than
// the limit ends the tool with a message.
void dispatchUntil(DesktopState& state, const std::function<bool()>& done, const char* what) {
    bool late = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &deadline, [&late] {
        late = true;
        postEvent(windowEvent(WindowId{-1}, EventKind::CloseRequest));
    });
    deadline.start(kWaitLimitMs);
    while (!done()) {
        const Event e = waitEvent();
        if (late) fail(QStringLiteral("gave up waiting for %1").arg(QLatin1String(what)));
        dispatch(state, e);
    }
    dispatchQueued(state);
}

QWidget* windowWidget(WindowId window) {
    const qt::WindowRecord* record = qt::findWindow(window);
    if (!record || !record->top) fail(QStringLiteral("window %1 is not open").arg(idNumber(window)));
    return record->top;
}

void grab(WindowId window, const QString& path) {
    processPending();
    QWidget* widget = windowWidget(window);
    const QImage picture = widget->grab().toImage();
    if (picture.isNull() || !picture.save(path, "PNG")) fail(QStringLiteral("cannot write %1").arg(path));
}

int run(const Options& options) {
    QString error;
    const std::optional<GuideSource> source = readGuideSource(options.source, &error);
    if (!source) fail(error);
    if (const QStringList missing = missingSettings(*source, {QStringLiteral("sample-title"), QStringLiteral("sample-author"),
                                                              QStringLiteral("sample-pictures"), QStringLiteral("sample-comment")});
        !missing.isEmpty())
        fail(QStringLiteral("%1: the front matter lacks %2").arg(options.source, missing.join(QStringLiteral(", "))));
    const QStringList names = source->setting(QStringLiteral("sample-pictures")).split(QLatin1Char(','));

    QTemporaryDir work;
    if (!work.isValid()) fail(QStringLiteral("cannot make a temporary folder"));
    const QDir folder(work.path());
    // The program folder holds the languages, as the installed one does.
    const QString languages = folder.filePath(QStringLiteral("program/Pivora Builder.languages"));
    QDir().mkpath(languages);
    for (const QString& file : QDir(options.languagesFolder).entryList({QStringLiteral("*.language")}, QDir::Files))
        if (!QFile::copy(QDir(options.languagesFolder).filePath(file), QDir(languages).filePath(file)))
            fail(QStringLiteral("cannot copy %1").arg(file));
    QDir().mkpath(folder.filePath(QStringLiteral("config")));
    QDir().mkpath(folder.filePath(QStringLiteral("pictures")));

    std::vector<std::u16string> pictures;
    for (int i = 0; i < names.size(); ++i) {
        const QString path = folder.filePath(QStringLiteral("pictures/%1.jpg").arg(names[i].trimmed()));
        if (!drawLandscape(i).save(path, "JPEG", 92)) fail(QStringLiteral("cannot write %1").arg(path));
        pictures.push_back(u16(path));
    }

    auto state = std::make_unique<DesktopState>();
    StartupEnvironment environment;
    environment.programFolder = u16(folder.filePath(QStringLiteral("program")) + QLatin1Char('/'));
    environment.configFolder = u16(folder.filePath(QStringLiteral("config")));
    environment.userLocale = options.languageId.toStdString() + ".UTF-8";
    if (!startDesktop(*state, environment)) fail(QStringLiteral("the main window could not be made"));
    dispatchUntil(*state, [] { return activeWindow() == kMainWindow; }, "the main window");
    if (state->localization.currentLanguageId != u16(options.languageId))
        fail(QStringLiteral("the program did not start in %1").arg(options.languageId));

    const QDir out(options.output);
    QDir().mkpath(options.output);

    // New: the dialog with a title and an author typed in.
    dispatch(*state, commandEvent(kMainWindow, kCommandNew));
    dispatchQueued(*state);
    if (!windowExists(kNewPackDialog)) fail(QStringLiteral("New opened no dialog"));
    setControlText(kNewPackDialog, kNewPackIds.title, u16(source->setting(QStringLiteral("sample-title"))));
    setControlText(kNewPackDialog, kNewPackIds.author, u16(source->setting(QStringLiteral("sample-author"))));
    grab(kNewPackDialog, out.filePath(QStringLiteral("new-pack.png")));
    dispatch(*state, controlEvent(kNewPackDialog, kNewPackIds.ok, ControlEventType::Clicked));
    dispatchQueued(*state);
    if (windowExists(kNewPackDialog) || !state->pack.isOpen) fail(QStringLiteral("the New-pack dialog was not accepted"));

    // Pictures added from the first slot; the third one selected and given
    // a comment of its own.
    addPictureFiles(*state, pictures, 0);
    dispatchUntil(*state, [&] { return !state->import.decoding; }, "the pictures to be added");
    constexpr int kShownSlot = 2;
    selectListRow(kMainWindow, kSlotList, kShownSlot);
    dispatch(*state, controlEvent(kMainWindow, kSlotList, ControlEventType::SelectionChanged));
    setControlText(kMainWindow, kCommentField, u16(source->setting(QStringLiteral("sample-comment"))));
    dispatch(*state, controlEvent(kMainWindow, kCommentField, ControlEventType::TextChanged));
    dispatchQueued(*state);
    grab(kMainWindow, out.filePath(QStringLiteral("main-window.png")));

    // Properties of the pack, then Cancel.
    dispatch(*state, commandEvent(kMainWindow, kCommandProperties));
    dispatchQueued(*state);
    if (!windowExists(kPropertiesDialog)) fail(QStringLiteral("Properties opened no dialog"));
    grab(kPropertiesDialog, out.filePath(QStringLiteral("properties.png")));
    dispatch(*state, controlEvent(kPropertiesDialog, kPropertiesIds.cancel, ControlEventType::Clicked));
    dispatchQueued(*state);

    // A camera's picture of 4000 x 3000 in the Fit picture window, its frame
    // made smaller and moved up and to the left, then Cancel.
    const QString camera = folder.filePath(QStringLiteral("pictures/camera.jpg"));
    if (!drawLandscape(1).scaled(4000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(camera, "JPEG", 92))
        fail(QStringLiteral("cannot write %1").arg(camera));
    if (!openFitWindow(*state, u16(camera), 7)) fail(QStringLiteral("the Fit picture window did not open"));
    while (isReadingFitPicture(*state)) dispatch(*state, waitEvent());
    if (!isFitting(*state)) fail(QStringLiteral("the Fit picture window did not read its picture"));
    constexpr ControlId kFitCanvas{0}, kFitCancel{10};
    for (CanvasKey key : {CanvasKey::Minus, CanvasKey::Up, CanvasKey::Left}) {
        Event e = controlEvent(kFitPictureWindow, kFitCanvas, ControlEventType::KeyPressed);
        e.key = key;
        e.shift = key != CanvasKey::Minus;
        dispatch(*state, e);
    }
    dispatchQueued(*state);
    grab(kFitPictureWindow, out.filePath(QStringLiteral("fit-picture.png")));
    dispatch(*state, controlEvent(kFitPictureWindow, kFitCancel, ControlEventType::Clicked));
    dispatchQueued(*state);

    destroyWindow(kMainWindow);
    processPending();
    return 0;
}

// The offscreen platform says so each time a window comes to the front;
// everything else the toolkit says is passed on.
void dropRaiseNotices(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QLatin1String("This plugin does not support raise()")) return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace
}  // namespace pivora::guide

int main(int argc, char** argv) {
    using namespace pivora::guide;
    qInstallMessageHandler(dropRaiseNotices);
    // A screen the size of a common laptop's, always offscreen: the tool
    // runs during the build, never on the user's display.
    const PrivateRuntimeFolder runtime;
    const QString config = runtime.path() + QStringLiteral("/offscreen.json");
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "pivora-guide-pictures: cannot write %s\n", config.toLocal8Bit().constData());
            return 1;
        }
        file.write(R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": true,
            "screens": [{"name": "screen", "x": 0, "y": 0, "width": 1440, "height": 900,
            "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.toLocal8Bit());
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(QString::fromLocal8Bit(argv[i]));
    try {
        pivora::DesktopPlatform platform(argc, argv);
        return run(parseOptions(arguments));
    } catch (const Failure& failure) {
        std::fprintf(stderr, "pivora-guide-pictures: %s\n", failure.message.toLocal8Bit().constData());
        return 1;
    }
}
