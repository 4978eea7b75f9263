#pragma once
// The program-wide records of the desktop program, owned by the user-interface
// thread for the whole run.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/edit_history.h"
#include "core/picture.h"
#include "localization/language_catalogue.h"
#include "localization/startup.h"
#include "localization/string_table.h"
#include "pack/pack_project.h"
#include "platform/documents.h"
#include "platform/windows.h"
#include "preferences/preferences_file.h"
#include "resources/builtin_pictures.h"

namespace pivora {

class PictureDecoding;
struct PackOpeningRun;
struct RunningBuild;
struct FitSession;

// A picture refused by Add that the user chose to fit, into the slot Add
// would have filled; fitted once the adding has ended.
struct WaitingFit {
    std::u16string path;
    int slot = 0;
};

// Pictures on their way into the slots.
struct PictureImport {
    std::shared_ptr<PictureDecoding> decoding;  // none while no files are being added
    int nextSlot = 0;                           // the slot the next accepted picture fills
    std::u16string lastFolder;                  // of the last picture accepted in this run
    int threads = 0;                            // decoders at once (0: one per core); benchmarks set it
    EditStep step;                              // the slots this adding has filled so far, as they were
    // While a project opens: the slot each file goes to, in the files' order,
    // and the slots left empty so far ("3: harbour.png"), for one message.
    bool opening = false;
    std::vector<int> openingSlots;
    std::size_t openingTaken = 0;
    std::vector<std::u16string> leftEmpty;
    // A built pack being read and decoded off the window thread; none while
    // no pack opens.
    std::shared_ptr<PackOpeningRun> packOpening;
};

// Heights measured once while the main window is built.
struct MainWindowMetrics {
    int toolbarHeight = 0;  // 0 without a toolbar
    int statusBarHeight = 0;
};

struct DesktopFonts {
    FontId text = -1;     // "Arial" 11 pt, normal: the About text
    FontId heading = -1;  // "Georgia" 20 pt, bold: the About heading
};

struct DesktopState {
    StringTable strings;
    LanguageCatalogue catalogue;
    LocalizationState localization;
    std::optional<CommandId> markedLanguage;  // the Languages entry with the check mark, once one has it
    ProgramFolders folders;
    DesktopFonts fonts;
    std::array<Picture, kBuiltinPictureCount> pictures;  // by BuiltinPicture
    std::vector<Picture> programIcon;                    // every size carried
    MainWindowMetrics metrics;
    PackState pack;  // no pack (isOpen false) until the first New-pack dialog is confirmed
    PictureImport import;
    EditHistory history;       // of the open pack, since New or Open
    std::u16string projectPath;  // the project file the pack was last saved to or opened from; empty: none
    // Read at start-up, kept up to date while the program runs, written at
    // the end with the preferences.
    RememberedPlaces places;
    std::shared_ptr<RunningBuild> build;  // none while no build runs
    std::shared_ptr<FitSession> fitting;  // none while the Fit picture window is closed
    std::vector<WaitingFit> waitingFits;  // oldest first
    // Told of every build step on the worker as it starts, before its work;
    // for tests and benchmarks that need a build to wait at a given step.
    std::function<void(int step)> watchBuildStep;
    // Told on the window thread each time the worker held while the cancel
    // question was open is let go, with whether a cancel is confirmed by then
    // (it must be, after a Yes, or the worker could start one more step);
    // for tests.
    std::function<void(bool cancelConfirmed)> watchBuildRelease;
    // Hands the user guide or a web address to the desktop, without waiting;
    // tests put a recorder in its place.
    std::function<bool(std::u16string_view)> documentOpener = [](std::u16string_view p) { return openDocument(p); };
    bool exitRequested = false;

    const Picture& picture(BuiltinPicture p) const { return pictures[static_cast<std::size_t>(p)]; }
    const std::u16string& text(std::u16string_view key) const { return strings.lookup(key); }
};

}  // namespace pivora
