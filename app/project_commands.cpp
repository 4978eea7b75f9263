/*
 * Opens projects and built packs into the main window, saves projects and keeps the menu of recent
 * files. A built pack is read by one worker thread, and a project's pictures are decoded by a
 * PictureDecoding; both post PicturesDecoded, and takeOpenedPictures collects the results on the
 * window thread. The state in `import` tells which of the two is running, and while one is, the
 * window takes no input but a stop and openFile refuses another file. Every opening that succeeds
 * goes through startOpenedPack, which empties the old pack, and ends in finishOpening, which gives
 * the window back and names the slots left empty.
 */
#include "app/project_commands.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "app/build_window.h"
#include "app/ids.h"
#include "app/main_window.h"
#include "app/pack_dialogs.h"
#include "app/picture_import.h"
#include "app/slot_editing.h"
#include "app/undo_commands.h"
#include "core/text.h"
#include "localization/language_keys.h"
#include "pack/output_path.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/windows.h"
#include "project/pack_opening.h"
#include "project/project_file.h"
#include "project/project_loading.h"

namespace pivora {

namespace fs = std::filesystem;

// One opening of a built pack: a worker reads and decodes it, then posts
// PicturesDecoded; the window thread takes the result once `finished`.
struct PackOpeningRun {
    // These members are set before the worker starts and not changed while it runs, so the worker
    // reads them without a lock.
    fs::path file;
    std::u16string path;  // as chosen, for the messages and the recent files
    PackOpening options;
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    OpenedPack opened;  // written by the worker before `finished`
    std::thread worker;
    // The flag is raised before joining, so a worker still reading is told to give up and the wait
    // stays short. After takeOpenedPack has joined the thread, nothing is left to wait for.
    ~PackOpeningRun() {
        cancel = true;
        if (worker.joinable()) worker.join();
    }
};

namespace {

namespace k = keys;

std::u16string text(const fs::path& path) { return utf8ToUtf16(path.string()); }

std::u16string fileNameOf(std::u16string_view path) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name.
    return std::u16string(path.substr(path.find_last_of(u'/') + 1));
}

// Keeps the slash at the end: "/home/a/city.json" gives "/home/a/", and a bare file name gives an
// empty folder.
std::u16string folderOf(std::u16string_view path) {
    const std::size_t cut = path.find_last_of(u'/');
    return cut == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, cut + 1));
}

std::u16string decimal(int value) { return asciiToUtf16(std::to_string(value)); }

// "slot N of NAME", as the language words it.
std::u16string packSlotName(const DesktopState& state, int packSlot, const fs::path& pack) {
    // Each mark is replaced once, and a translation that lacks one is left as it is. The number
    // goes in before the file name, so a file whose name holds "%1" keeps it. Slots count from 0
    // inside and from 1 on screen: pack slot 2 is shown as 3.
    std::u16string name = textOrFallback(state.strings, k::tMainSLOTOFPACK);
    const auto put = [&](std::u16string_view mark, const std::u16string& value) {
        if (const std::size_t at = name.find(mark); at != std::u16string::npos) name.replace(at, mark.size(), value);
    };
    put(u"%1", decimal(packSlot + 1));
    put(u"%2", text(pack.filename()));
    return name;
}

// One line of the message naming the slots left empty: "3: harbour.png".
std::u16string leftEmptyLine(int slot, const fs::path& file) { return decimal(slot + 1) + u": " + text(file.filename()); }

std::u16string openFailure(const DesktopState& state, std::u16string_view path, const std::string& reason) {
    std::u16string message = textOrFallback(state.strings, k::tReqOPENFAILED) + u"\n\n" + fileNameOf(path);
    if (!reason.empty()) message += u"\n" + utf8ToUtf16(reason);
    return message;
}

void refuseToOpen(const DesktopState& state, std::u16string_view path, const std::string& reason) {
    showMessage(MessageKind::Refusal, openFailure(state, path, reason));
}

void rememberFile(DesktopState& state, const std::u16string& path) {
    rememberRecentFile(state.places, path);
    refreshRecentMenu(state);
}

// The pack as opened is where undo stops and counts as saved.
void finishOpening(DesktopState& state) {
    // Also runs when nothing was decoded, as after a built pack or a project without pictures;
    // then the window has already been given back, or was never taken, and the block below is
    // skipped.
    PictureImport& import = state.import;
    if (import.decoding) {
        // Files not taken (a stop) leave their slots empty too.
        for (std::size_t i = import.openingTaken; i < import.openingSlots.size(); ++i) {
            // With openingSlots 0, 3 and 7 and a stop after one picture, openingTaken is 1, so
            // slots 3 and 7 are listed. Their file names are still known because openProject
            // stores each origin before decoding starts.
            const int slot = import.openingSlots[i];
            import.leftEmpty.push_back(leftEmptyLine(slot, slotOf(state.pack.pack, slot).origin.file));
        }
        import.decoding.reset();
        setWindowStoppable(kMainWindow, false);
        setBusy(false);
        setWindowEnabled(kMainWindow, true);
    }
    import.opening = false;
    import.openingSlots.clear();
    clearHistory(state.history);
    selectListRow(kMainWindow, kSlotList, 0);
    scrollListRowIntoView(kMainWindow, kSlotList, 0);
    showSelectedSlot(state);
    noteChange(state);
    if (import.leftEmpty.empty()) return;
    // The message comes last, when the window takes input again and already shows the opened pack.
    std::u16string message = textOrFallback(state.strings, k::tReqSLOTSLEFTEMPTY) + u"\n";
    for (const std::u16string& line : import.leftEmpty) message += u"\n" + line;
    import.leftEmpty.clear();
    showMessage(MessageKind::Refusal, message);
}

// Empties the window's pack for the file being opened.
void startOpenedPack(DesktopState& state) {
    // Called only once the new file has been read, so a file that cannot be opened leaves the
    // current pack untouched. The path is cleared for both kinds of file: openProject sets its own
    // afterwards, while a built pack has none, so Save asks for a name.
    resetPack(state.pack.pack);
    clearHistory(state.history);
    state.projectPath.clear();
    emptySlotRows(state);
    showPackInWindow(state);
}

void showFilledRow(DesktopState& state, int slot, const std::u16string& name) {
    setListCellText(kMainWindow, kSlotList, slot, 1, name);
    mirrorFilledMarker(state, slot);
}

// Starts reading and decoding the pack on a worker while the window takes
// no input but a stop, as a project's pictures are decoded.
void startPackOpening(DesktopState& state, const std::u16string& path, PackOpening options) {
    // Each opening gets a run of its own, so the cancel and finished flags start out false even
    // when a damaged pack is read a second time.
    auto run = std::make_shared<PackOpeningRun>();
    run->file = filesystemPath(path);
    run->path = path;
    run->options = options;
    // Points into this run. Options copied from an earlier run still hold that run's flag, so this
    // line must follow the copy.
    run->options.cancel = &run->cancel;
    setWindowEnabled(kMainWindow, false);
    setWindowStoppable(kMainWindow, true);  // Escape and the close box ask whether to stop
    setBusy(true);
    // The worker gets a plain pointer on purpose: if it shared ownership, it could be the last
    // owner, and the run's end would then join the thread from within itself.
    PackOpeningRun* r = run.get();  // the run outlives its worker: its end joins it
    state.import.packOpening = std::move(run);
    state.import.opening = true;
    r->worker = std::thread([r] {
        r->opened = openPackForEditing(r->file, r->options);
        // Set after `opened` is complete and before the event is posted, so the window thread,
        // once it sees the flag, also sees the whole result.
        r->finished = true;
        postEvent(windowEvent(kMainWindow, EventKind::PicturesDecoded));
    });
}

// Undoes what startPackOpening did to the window, both after a finished reading and after a stop.
// The window thread waits here until the worker has ended.
void endPackOpening(DesktopState& state) {
    state.import.packOpening.reset();  // stops the worker and waits for it
    state.import.opening = false;
    setWindowStoppable(kMainWindow, false);
    setBusy(false);
    setWindowEnabled(kMainWindow, true);
}

bool openPack(DesktopState& state, const std::u16string& path) {
    PackOpening options;
    options.threads = state.import.threads;
    startPackOpening(state, path, options);
    // True says only that reading has begun; whether the pack can be opened turns out in
    // takeOpenedPack.
    return true;
}

// The pack read by the worker, put into the window as it was read.
void takeOpenedPack(DesktopState& state) {
    PackOpeningRun& run = *state.import.packOpening;
    // The worker has set `finished` and has at most its event left to post, so this wait is short.
    run.worker.join();
    // Result, paths and options are taken out before endPackOpening destroys the run that `run`
    // refers to. Ending it before any message also means the window takes input again by the time
    // one is shown.
    OpenedPack opened = std::move(run.opened);
    const fs::path file = run.file;
    const std::u16string path = run.path;
    PackOpening options = run.options;
    endPackOpening(state);
    // A damaged pack is read up to twice. The first reading asks for everything; if the pack is
    // readable but not whole, the user may agree to a second reading for the intact slots, which
    // then passes this block without asking again. Every return in here leaves the window's
    // present pack as it was.
    if (!opened.whole()) {
        const std::string reason = openedPackMessage(file, opened);
        if (!options.intactSlotsOfADamagedPack) {
            if (!opened.readable) {
                refuseToOpen(state, path, reason);
                return;
            }
            // The length tables still tell the slots apart: the intact ones may open.
            if (!showMessage(MessageKind::Question, openFailure(state, path, reason) + u"\n\n" +
                                                        textOrFallback(state.strings, k::tReqOPENINTACT)))
                return;
            options.intactSlotsOfADamagedPack = true;
            startPackOpening(state, path, options);
            return;
        }
        if (!opened.readable) return;
    }
    startOpenedPack(state);
    // `opened` is given away here, so the rows below are written from the window's pack and not
    // from the result.
    putOpenedPack(std::move(opened), file, state.pack.pack);
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (isSlotFilled(state.pack.pack, slot)) showFilledRow(state, slot, packSlotName(state, slot, file));
    rememberFile(state, path);
    finishOpening(state);
}

// The slots a project takes from built packs, each pack opened once for the
// slots it gives.
std::map<fs::path, OpenedPack> openProjectsPacks(const DesktopState& state, const Project& project) {
    // A project whose slots come from slots 2 and 5 of one pack gives a single entry with those
    // two marked, so that file is opened once and only those slots are asked for.
    std::map<fs::path, std::array<bool, kSlotCount>> wanted;
    for (const ProjectSlot& slot : project.slots) {
        if (slot.kind != ProjectSlotKind::PackSlot) continue;
        // An entry already there is kept with its marks, so only a new one is cleared.
        auto [it, added] = wanted.try_emplace(slot.file);
        if (added) it->second.fill(false);
        it->second[slotIndex(slot.packSlot)] = true;
    }
    std::map<fs::path, OpenedPack> packs;
    for (const auto& [file, slots] : wanted) {
        PackOpening options;
        options.threads = state.import.threads;
        options.slots = slots;
        options.intactSlotsOfADamagedPack = true;  // the damaged slots are named with the missing pictures
        packs.emplace(file, openPackForEditing(file, options));
    }
    return packs;
}

bool openProject(DesktopState& state, const std::u16string& path) {
    // The project and the packs it draws on are read before startOpenedPack, so a project that
    // cannot be read leaves the window's pack alone.
    ProjectRead read = readProjectFile(filesystemPath(path));
    if (!read.ok()) {
        refuseToOpen(state, path, read.message());
        return false;
    }
    Project& project = *read.project;
    setBusy(true);
    std::map<fs::path, OpenedPack> packs = openProjectsPacks(state, project);
    setBusy(false);

    startOpenedPack(state);
    PackProject& pack = state.pack.pack;
    setHeaderFields(pack, project.title, project.author, project.quality);
    // The date is not among the values setHeaderFields takes, so it is carried over separately.
    pack.date = project.date;
    PictureImport& import = state.import;
    import.leftEmpty.clear();
    import.openingSlots.clear();
    import.openingTaken = 0;
    // Grows in step with openingSlots: the file at a position here belongs to the slot at the same
    // position there, which lets results be matched by order alone.
    std::vector<std::u16string> files;
    for (int i = 0; i < kSlotCount; ++i) {
        ProjectSlot& entry = project.slots[slotIndex(i)];
        if (entry.kind == ProjectSlotKind::Empty) continue;
        ImageSlot& slot = slotOf(pack, i);
        // Stored before the slot has a picture, so the file can be named if it stays empty. A pack
        // slot of -1 marks a picture file as the source.
        slot.origin = SlotOrigin{entry.file, entry.kind == ProjectSlotKind::PackSlot ? entry.packSlot : -1};
        if (entry.kind == ProjectSlotKind::Picture) {
            // The comment waits in the slot until takeOpenedPictures moves it into the filled one.
            slot.comment = entry.comment.value_or(std::u16string());
            files.push_back(text(entry.file));
            import.openingSlots.push_back(i);
            continue;
        }
        // The entry is there for certain: openProjectsPacks opened the file of every slot of this
        // kind.
        OpenedSlot& opened = packs.at(entry.file).slots[slotIndex(entry.packSlot)];
        // A comment written in the project wins over the pack's, even when it is empty; the pack's
        // is used only where the project has none.
        std::u16string comment = entry.comment ? *entry.comment : opened.comment;
        if (opened.opened && !opened.picture.empty()) {
            fillSlot(pack, i, std::move(opened.picture), std::move(comment), slot.origin, std::move(opened.kept));
            showFilledRow(state, i, packSlotName(state, entry.packSlot, entry.file));
        } else {
            // A slot left empty keeps its comment and origin, and with them what the project said
            // about it.
            slot.comment = std::move(comment);
            import.leftEmpty.push_back(leftEmptyLine(i, entry.file));
        }
    }
    // Set after startOpenedPack, which clears the path.
    state.projectPath = path;
    state.places.projectFolder = folderOf(path);
    rememberFile(state, path);
    if (files.empty()) {
        // With no picture to decode no PicturesDecoded would arrive, so the opening is finished
        // here.
        finishOpening(state);
        return true;
    }
    // Decoded as Add decodes, on every core, while the window takes no input
    // but a stop.
    import.opening = true;
    setWindowEnabled(kMainWindow, false);
    setWindowStoppable(kMainWindow, true);
    setBusy(true);
    import.decoding = std::make_shared<PictureDecoding>(std::move(files), import.threads);
    return true;
}

// Asks only when an open pack has unsaved changes; otherwise the answer is yes without a message.
bool confirmLosingChanges(const DesktopState& state) {
    return !state.pack.isOpen || !hasUnsavedChanges(state.history) ||
           showMessage(MessageKind::Question, textOrFallback(state.strings, k::tReqOPENWARNING));
}

}  // namespace

bool openFile(DesktopState& state, const std::u16string& path) {
    // One opening at a time, and none during a build: the openings share the same import state.
    if (state.import.decoding || state.import.packOpening || isBuilding(state)) return false;
    const FileKind kind = fileKindOf(filesystemPath(path));
    if (kind == FileKind::Project) return openProject(state, path);
    if (kind == FileKind::Pack) return openPack(state, path);
    refuseToOpen(state, path, {});
    return false;
}

void takeOpenedPictures(DesktopState& state) {
    PictureImport& import = state.import;
    if (import.packOpening) {
        // PicturesDecoded does not say who posted it, so one that arrives before the worker is
        // done is passed over.
        if (import.packOpening->finished) takeOpenedPack(state);
        return;
    }
    if (!import.decoding) return;
    // Takes everything ready in order and stops at the first file still being decoded; the event
    // for that file leads here again. One event can therefore bring in several pictures, and later
    // ones may find nothing.
    while (std::optional<DecodedPicture> decoded = import.decoding->takeNext()) {
        // Counted for failed files too, so that it stays level with takeNext and finishOpening
        // lists only the files not taken.
        const int slot = import.openingSlots[import.openingTaken++];
        ImageSlot& target = slotOf(state.pack.pack, slot);
        if (!decoded->ok()) {
            import.leftEmpty.push_back(leftEmptyLine(slot, target.origin.file));
            continue;
        }
        const std::u16string& path = import.decoding->lastPath();
        fillSlot(state.pack.pack, slot, std::move(decoded->picture), std::move(target.comment), target.origin);
        showFilledRow(state, slot, commentFromFileName(path));
        import.lastFolder = folderOf(path);
    }
    if (import.decoding->done()) finishOpening(state);
}

// A stopped pack and a stopped project end differently. The pack was not yet in the window, so the
// old one remains; the project already replaced it, so it stays open with the pictures taken so
// far and the rest named as left empty.
void stopOpening(DesktopState& state) {
    if (state.import.packOpening) {
        // Nothing of the pack is opened: the window keeps what it had.
        endPackOpening(state);
        return;
    }
    if (state.import.decoding) state.import.decoding->stop();
    finishOpening(state);
}

void openCommand(DesktopState& state, const Event&) {
    if (!confirmLosingChanges(state)) return;
    const std::vector<std::u16string> chosen =
        chooseFilesToOpen(textOrFallback(state.strings, k::tReqOPENPROJECT),
                          textOrFallback(state.strings, k::tReqOPENPROJECTPATTERN), state.places.projectFolder);
    if (!chosen.empty()) openFile(state, chosen.front());
}

void openRecentCommand(DesktopState& state, const Event& event) {
    // Turns the command back into a place in the list: the first recent command is 0, the one two
    // after it is 2. The check below covers a command beyond the present list.
    const std::size_t index = static_cast<std::size_t>(idNumber(event.command) - idNumber(kFirstRecentCommand));
    if (index >= state.places.recentFiles.size()) return;
    // A copy, because forgetting or remembering a file changes the list this text comes from.
    const std::u16string path = state.places.recentFiles[index];
    // Looked at before the question about unsaved changes, so nobody is asked to give up changes
    // for a file that is gone.
    if (!fileSize(path)) {
        showMessage(MessageKind::Refusal, textOrFallback(state.strings, k::tReqRECENTGONE) + u"\n\n" + path);
        forgetRecentFile(state.places, path);
        refreshRecentMenu(state);
        return;
    }
    if (confirmLosingChanges(state)) openFile(state, path);
}

bool saveProjectTo(DesktopState& state, const std::u16string& path) {
    std::string reason;
    // A failed write returns before the path, the saved mark or the recent files change, so the
    // pack still counts as unsaved.
    if (writeProjectFile(filesystemPath(path), projectOfPack(state.pack.pack), &reason) != FileError::None) {
        std::u16string message = textOrFallback(state.strings, k::tReqPROJECTSAVEFAILED);
        if (!reason.empty()) message += u"\n" + utf8ToUtf16(reason);
        showMessage(MessageKind::Refusal, message);
        return false;
    }
    state.projectPath = path;
    state.places.projectFolder = folderOf(path);
    markSaved(state.history);
    rememberFile(state, path);
    noteChange(state);
    return true;
}

void saveProjectCommand(DesktopState& state, const Event& event) {
    if (!state.pack.isOpen) return;
    if (state.projectPath.empty()) {
        saveProjectAsCommand(state, event);
        return;
    }
    saveProjectTo(state, state.projectPath);
}

void saveProjectAsCommand(DesktopState& state, const Event&) {
    if (!state.pack.isOpen) return;
    const std::u16string proposed = state.projectPath.empty()
                                        ? proposedPackFile(state.pack.pack.title.view()).name + u".json"
                                        : fileNameOf(state.projectPath);
    // One branch makes a new string, so the choice yields a temporary, which the reference keeps
    // alive to the end of the function.
    const std::u16string& folder = state.projectPath.empty() ? state.places.projectFolder : folderOf(state.projectPath);
    std::u16string chosen = chooseFileToSave(textOrFallback(state.strings, k::tReqSAVEPROJECT),
                                             textOrFallback(state.strings, k::tReqSAVEPROJECTPATTERN), proposed, folder);
    if (chosen.empty()) return;
    // The ending is added before the test for an existing file, so the question is about the name
    // really written: "city" is tested as "city.json". Saving over the project's own file asks
    // nothing.
    if (fileNameExtension(chosen).empty()) chosen += u".json";
    if (chosen != state.projectPath && pathExists(chosen) && !isFolder(chosen) &&
        !showMessage(MessageKind::Question, state.text(k::tReqFILEEXISTS)))
        return;
    saveProjectTo(state, chosen);
}

// The slots' origins are changed first, and the rows are then written from them. Only filled slots
// that now come from the built file get a new name; the others keep theirs.
void repointRowsAfterBuild(DesktopState& state, const std::u16string& output) {
    const fs::path file = filesystemPath(output);
    repointSlotsAfterBuild(state.pack.pack, file);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const SlotOrigin& origin = slotOf(state.pack.pack, slot).origin;
        if (origin.isPackSlot() && origin.file == file && isSlotFilled(state.pack.pack, slot))
            showFilledRow(state, slot, packSlotName(state, origin.packSlot, file));
    }
}

void refreshRecentMenu(const DesktopState& state) {
    clearMenu(kMainWindow, kRecentMenu);
    const std::vector<std::u16string>& files = state.places.recentFiles;
    for (std::size_t i = 0; i < files.size() && i < static_cast<std::size_t>(kRecentFileCount); ++i) {
        // Numbers run on from the first recent command in list order, which openRecentCommand
        // relies on to find the path again.
        const CommandId command{idNumber(kFirstRecentCommand) + static_cast<int>(i)};
        // A "&" in a path is shown as itself, not as the mark of an access key.
        std::u16string shown = decimal(static_cast<int>(i) + 1) + u" ";
        // Doubles each "&": the first file "/a&b.json" is shown as "1 /a&&b.json" in the entry's
        // text.
        for (char16_t c : files[i]) shown += c == u'&' ? std::u16string(u"&&") : std::u16string(1, c);
        addMenuEntry(kMainWindow, kRecentMenu, command, shown, nullptr);
    }
    setMenuEnabled(kMainWindow, kRecentMenu, !files.empty());
}

}  // namespace pivora
