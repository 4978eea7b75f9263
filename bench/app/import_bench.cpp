// pivora-bench-import: adding sixteen photo-like 3840 x 2160 PNGs to a pack in
// the desktop program (offscreen), as a user waits for it: from the Add
// command's file dialog accepted to the last picture painted in the preview,
// every event dispatched as the main loop does; decoded on every core against
// on one, and against the bare decoder on every core; and the memory that
// adding sixteen pictures into sixteen filled slots takes above the slots
// themselves. The bench answers the dialog and watches the preview's painting
// through the toolkit directly: it is a harness, not part of the program.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/desktop_program.h"
#include "app/ids.h"
#include "app/main_loop.h"
#include "app/slot_editing.h"
#include "bench/app/offscreen_toolkit.h"
#include "bench/app/paint_watch.h"
#include "bench/builder/photo_pictures.h"
#include "codecs/picture_codec.h"
#include "core/text.h"
#include "platform/desktop.h"
#include "platform/folders.h"
#include "platform/qt/registry.h"
#include "platform/windows.h"
#include "work/work_pool.h"

// After the program's headers: the toolkit defines "slots" as a word of its own.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

namespace fs = std::filesystem;
using namespace pivora;
using bench::PaintWatch;

constexpr int kRuns = 3;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long kilobytesOf(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

// Lowers the recorded peak to what the process holds now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

using Clock = std::chrono::steady_clock;

// The Add command from slot 1 on `threads` decoders, its dialog answered with
// the typed names; seconds from pressing Return in the dialog until the
// preview has painted the last picture taken. Nothing when the dialog or the
// paint did not come.
std::optional<double> addThroughDialog(DesktopState& state, PaintWatch& preview, const QString& typed, int threads) {
    state.import.threads = threads;
    selectListRow(kMainWindow, kSlotList, 0);
    std::optional<Clock::time_point> accepted;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* edit = dialog && dialog->isVisible() ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!edit || accepted) return;
        answer.stop();
        edit->setText(typed);
        accepted = Clock::now();
        QTest::keyClick(edit, Qt::Key_Return);
    });
    answer.start(1);
    dispatch(state, commandEvent(kMainWindow, kCommandAddPictures));
    if (!accepted || !state.import.decoding) return std::nullopt;
    while (state.import.decoding) dispatch(state, waitEvent());
    // The last picture was drawn into the preview in the handler that ended
    // the import; the next paint shows it.
    preview.arm();
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (!preview.painted() && Clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!preview.painted()) return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - *accepted).count();
}

// Adds the files from slot 1 and runs the loop until they are all taken.
void addAll(DesktopState& state, const std::vector<std::u16string>& files) {
    addPictureFiles(state, files, 0);
    while (state.import.decoding) dispatch(state, waitEvent());
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const fs::path runtimeFolder = bench::usePrivateRuntimeFolder();
    const fs::path folder = fs::temp_directory_path() / ("pivora-bench-import-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder);
    std::vector<std::u16string> files;
    for (unsigned i = 0; i < 16; ++i) {
        const fs::path path = folder / ("photo" + std::to_string(i) + ".png");
        const std::vector<std::uint8_t> png = pngFileBytes(makePhotoLikePicture(100 + i, false));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        files.push_back(utf8ToUtf16(path.string()));
    }
    std::vector<fs::path> paths;
    for (const auto& f : files) paths.push_back(filesystemPath(f));

    DesktopPlatform platform(argc, argv);
    bench::quietOffscreenNotes();
    auto state = std::make_unique<DesktopState>();
    if (!startDesktop(*state, {})) {
        std::puts("import: the main window could not be made");
        return 1;
    }
    state->pack.isOpen = true;
    waitUntilWindowExposed(kMainWindow);
    PaintWatch preview(qt::findControl(kMainWindow, kPreviewCanvas));
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    QString typed;
    for (const auto& f : files) typed += QStringLiteral("\"%1\" ").arg(QString::fromStdU16String(f));

    std::vector<double> bare, one, all;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<DecodedPicture> decoded(paths.size());
        runEach(paths.size(), 0, [&](std::size_t i) { decoded[i] = decodePictureFile(paths[i], Size{3840, 2160}); });
        bare.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        decoded.clear();
        const auto o = addThroughDialog(*state, preview, typed, 1);
        const auto a = addThroughDialog(*state, preview, typed, 0);
        if (!o || !a) {
            std::puts("import: the file dialog or the preview's paint did not come");
            return 1;
        }
        one.push_back(*o);
        all.push_back(*a);
    }
    const double b = median(bare), o = median(one), a = median(all);
    // Each picture is one decoder's task: sixteen on `cores` decoders take
    // ceil(16 / cores) pictures' time at best.
    const int rounds = (16 + cores - 1) / cores;
    std::printf("import: 16 PNGs 3840x2160 into 16 slots, dialog accepted to last picture shown, all %d cores against "
                "1: %.2fx faster (one picture per decoder allows at most %.1fx)  [%.2f s against %.2f s, median of %d]\n",
                cores, o / a, 16.0 / rounds, a, o, kRuns);
    std::printf("import: on %d cores against the bare decoder on %d cores: %.2f  (the dialog's answer, the preview, "
                "list and slots on top)\n",
                cores, cores, a / b);

    // Sixteen filled slots now; adding sixteen more replaces them one by one.
    const long holding = kilobytesOf("VmRSS:");
    resetPeak();
    state->import.threads = 0;
    addAll(*state, files);
    const long peak = kilobytesOf("VmHWM:");
    const double pictureMb = 3840.0 * 2160 * 3 / 1e6;
    std::printf("import: peak memory adding 16 pictures into 16 filled slots: %.0f MB above the %.0f MB held, "
                "= %.1f pictures (decoders: %d, each holding a picture and its file's bytes, and the one being accepted)\n",
                (peak - holding) / 1e3, holding / 1e3, (peak - holding) / 1e3 / pictureMb, cores);
    state.reset();
    fs::remove_all(folder);
    std::error_code ec;
    if (!runtimeFolder.empty()) fs::remove_all(runtimeFolder, ec);
    return 0;
}
