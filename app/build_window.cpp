#include "app/build_window.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/dialog_layout.h"
#include "app/ids.h"
#include "app/project_commands.h"
#include "builder/build_job.h"
#include "core/text.h"
#include "localization/language_keys.h"
#include "pack/output_path.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/thread_priority.h"

namespace pivora {

// One build from the window. The worker reads the pack and the string table
// without locks: nothing changes them while the main window is disabled.
struct RunningBuild {
    std::atomic<bool> cancelRequested{false};
    bool wasCancelled = false;
    std::u16string outputPath;

    // The pause the worker honours before every step while the cancel
    // question is open.
    std::mutex holdMutex;
    std::condition_variable released;
    bool held = false;

    // The step the worker announced last, for the progress window, and
    // whether a BuildProgress is on its way that will show it. One at a time:
    // steps announced meanwhile are folded into it, and the window shows the
    // newest when it gets there.
    std::mutex progressMutex;
    int step = 0;
    std::u16string stepText;
    std::atomic<bool> progressPosted{false};

    BuildResult result;  // written by the worker before it posts BuildFinished
    std::thread worker;
    std::function<void(bool cancelConfirmed)> watchRelease;  // DesktopState::watchBuildRelease

    ~RunningBuild() {
        // Only when the program ends during a build: no step starts any more.
        cancelRequested = true;
        release();
        if (worker.joinable()) worker.join();
    }
    void hold() {
        std::lock_guard lock(holdMutex);
        held = true;
    }
    void release() {
        {
            std::lock_guard lock(holdMutex);
            held = false;
        }
        released.notify_all();
        if (watchRelease) watchRelease(cancelRequested.load());
    }
    void waitWhileHeld() {
        std::unique_lock lock(holdMutex);
        released.wait(lock, [&] { return !held; });
    }
};

namespace {

namespace k = keys;
using enum DialogControlKind;

constexpr ControlId kFrame{4}, kBar{6}, kLabel{7}, kCancel{8};

constexpr DialogControl kProgressControls[] = {
    {kFrame, Frame, {5, 5, 690, 100}, k::tBuildPROCESS},
    {kLabel, Label, {15, 33, 670, 25}},
    {kBar, ProgressBar, {15, 63, 670, 20}, {}, {}, kBuildStepCount, 0},
    {kCancel, Button, {595, 110, 100, 25}, k::tGenCANCEL},
};

constexpr DialogLayout kProgressLayout{kProgressWindow, k::tBuildTITLE, {700, 140}, kProgressControls, kCancel};

// The label of a step: its text, and the picture's number right after it,
// counted 1 to 16 as the slot list and the command line count them.
std::u16string stepText(const StringTable& strings, const BuildStep& step) {
    std::u16string_view key;
    switch (step.kind) {
    case BuildStepKind::EncodeLarge: key = k::tBuildENCODINGLARGE; break;
    case BuildStepKind::EncodeSmall: key = k::tBuildENCODINGSMALL; break;
    case BuildStepKind::SaveHeader: key = k::tBuildSAVINGHEADER; break;
    case BuildStepKind::SaveSmall: key = k::tBuildSAVINGSMALL; break;
    case BuildStepKind::SaveLarge: key = k::tBuildSAVINGLARGE; break;
    }
    std::u16string text = strings.lookup(key);
    if (step.slot >= 0) text += asciiToUtf16(std::to_string(step.slot + 1));
    return text;
}

bool forbiddenInName(char16_t c) {
    return c < 0x20 || c == 0x7F || std::u16string_view(u"\"*/:<>?\\|").find(c) != std::u16string_view::npos;
}

void showProgress(DesktopState& state, const Event&) {
    RunningBuild* build = state.build.get();
    if (!build) return;
    int step;
    std::u16string text;
    build->progressPosted = false;  // before reading: a newer step posts again
    {
        std::lock_guard lock(build->progressMutex);
        step = build->step;
        text = build->stepText;
    }
    // One step for both, painted together.
    showProgressStep(kProgressWindow, kLabel, kBar, text, step);
}

constexpr DispatchRow kProgressRows[] = {
    onControl(kCancel, ControlEventType::Clicked, requestCancel),
    onWindowEvent(EventKind::CloseRequest, requestCancel),
    onWindowEvent(EventKind::BuildProgress, showProgress),
};

}  // namespace

std::span<const DispatchRow> progressWindowDispatchRows() { return kProgressRows; }

bool isBuilding(const DesktopState& state) { return state.build != nullptr; }

ProposedFile proposedPackFile(std::u16string_view title) {
    ProposedFile file;
    const std::size_t cut = title.rfind(u'\\');
    std::u16string_view name = title;
    if (cut != std::u16string_view::npos) {
        file.folder = std::u16string(title.substr(0, cut));
        name = title.substr(cut + 1);
    }
    if (!name.empty() && std::none_of(name.begin(), name.end(), forbiddenInName)) file.name = std::u16string(name);
    return file;
}

void buildCommand(DesktopState& state, const Event&) {
    if (isBuilding(state)) return;
    if (filledSlotCount(state.pack.pack) != kSlotCount) {
        showMessage(MessageKind::Refusal, state.text(k::tReqMISSINGIMAGES));
        return;
    }
    const ProposedFile proposed = proposedPackFile(state.pack.pack.title.view());
    // A folder named by the title wins; else the folder of the last pack built.
    const std::u16string& folder = proposed.folder.empty() ? state.places.packFolder : proposed.folder;
    const std::u16string chosen =
        chooseFileToSave(state.text(k::tReqSAVEFILE), state.text(k::tReqSAVEPATTERN), proposed.name, folder);
    if (chosen.empty()) return;
    const std::u16string path = withPackExtension(chosen);
    if (pathExists(path) && !isFolder(path) && !showMessage(MessageKind::Question, state.text(k::tReqFILEEXISTS)))
        return;
    startBuildTo(state, path);
}

bool startBuildTo(DesktopState& state, const std::u16string& path) {
    if (isBuilding(state) || !buildDialog(state, kProgressLayout)) return false;
    auto build = std::make_shared<RunningBuild>();
    build->outputPath = path;
    build->watchRelease = state.watchBuildRelease;
    openOwnedWindow(kProgressWindow);
    state.build = build;

    RunningBuild* b = build.get();
    BuildOptions options;
    options.cancelRequested = &b->cancelRequested;
    options.pause = [b] { b->waitWhileHeld(); };
    const StringTable* strings = &state.strings;
    options.progress = [b, strings, watch = state.watchBuildStep](const BuildStep& step) {
        // Looked up as the step starts; the window takes the newest when it can.
        std::u16string text = stepText(*strings, step);
        {
            std::lock_guard lock(b->progressMutex);
            b->step = step.number;
            b->stepText = std::move(text);
        }
        if (!b->progressPosted.exchange(true)) postEvent(windowEvent(kProgressWindow, EventKind::BuildProgress));
        if (watch) watch(step.number);
    };
    const PackProject* pack = &state.pack.pack;
    b->worker = std::thread([b, pack, options = std::move(options)] {
        // The window keeps painting while every core encodes: this thread
        // works among the build's, which run behind the window's.
        lowerThisThreadsPriority();
        b->result = runBuild(*pack, filesystemPath(b->outputPath), options);
        postEvent(windowEvent(kMainWindow, EventKind::BuildFinished));
    });
    return true;
}

void requestCancel(DesktopState& state, const Event&) {
    RunningBuild* build = state.build.get();
    if (!build) return;
    build->hold();
    if (showMessage(MessageKind::Question, state.text(k::tReqCANCEL))) {
        build->cancelRequested = true;
        build->wasCancelled = true;
    }
    build->release();
}

BuildEnd endBuild(DesktopState& state) {
    const std::shared_ptr<RunningBuild> build = std::move(state.build);
    build->worker.join();  // it has posted its last event
    BuildResult& result = build->result;
    // A cancel confirmed after the last step still keeps the earlier file.
    finishPackFile(result, !build->wasCancelled);
    closeOwnedWindow(kProgressWindow);
    if (result.cancelled || build->wasCancelled) return {BuildOutcome::Cancelled, {}};
    if (result.failure != BuildFailure::None || !result.fileWritten) return {BuildOutcome::Failed, result.failureReason};
    const std::u16string& path = build->outputPath;
    state.places.packFolder = path.substr(0, path.find_last_of(u'/') + 1);
    repointRowsAfterBuild(state, path);
    return {BuildOutcome::Finished, {}};
}

void buildFinished(DesktopState& state, const Event&) {
    if (!isBuilding(state)) return;
    const BuildEnd end = endBuild(state);
    switch (end.outcome) {
    case BuildOutcome::Finished: showMessage(MessageKind::Information, state.text(k::tReqFINISHED)); break;
    case BuildOutcome::Cancelled: showMessage(MessageKind::Refusal, state.text(k::tReqCANCELLED)); break;
    case BuildOutcome::Failed: {
        std::u16string text = textOrFallback(state.strings, k::tReqSAVEFAILED);
        if (!end.reason.empty()) text += u"\n" + utf8ToUtf16(end.reason);
        showMessage(MessageKind::Refusal, text);
        break;
    }
    }
}

}  // namespace pivora
