#include "app/desktop_program.h"

#include <memory>
#include <optional>

#include "app/ids.h"
#include "app/language_switch.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "codecs/picture_codec.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "preferences/preferences_file.h"
#include "resources/builtin_pictures.h"

namespace pivora {

namespace {

void createFonts(DesktopFonts& fonts) {
    fonts.text = createFont(u"Arial", 11, FontWeight::Normal);
    fonts.heading = createFont(u"Georgia", 20, FontWeight::Bold);
}

// A picture that does not decode stays empty; its menu entry and button then
// show no picture.
void decodeBuiltinPictures(DesktopState& state) {
    for (int i = 0; i < kBuiltinPictureCount; ++i)
        state.pictures[static_cast<std::size_t>(i)] =
            decodePictureBytes(builtinPicturePng(static_cast<BuiltinPicture>(i)), std::nullopt).picture;
    state.programIcon.clear();
    for (int size : kProgramIconSizes) {
        Picture icon = decodePictureBytes(programIconPng(size), std::nullopt).picture;
        if (!icon.empty()) state.programIcon.push_back(std::move(icon));
    }
}

}  // namespace

bool startDesktop(DesktopState& state, const StartupEnvironment& environment) {
    createFonts(state.fonts);
    decodeBuiltinPictures(state);
    startUpLocalization(environment, state.folders, state.localization, state.catalogue, state.strings);
    applyToolkitLanguage(state);
    state.places = loadRememberedPlaces(state.folders.preferencesFolder);
    setFileDialogSize({state.places.fileDialogWidth, state.places.fileDialogHeight});
    state.import.lastFolder = state.places.picturesFolder;
    if (!buildMainWindow(state)) return false;
    // Maximized on the first start; afterwards as the last sitting left it.
    const RememberedPlaces& places = state.places;
    const bool sizeKnown = places.windowWidth > 0 && places.windowHeight > 0;
    if (sizeKnown) setRestoredClientSize(kMainWindow, {places.windowWidth, places.windowHeight});
    showWindow(kMainWindow, !sizeKnown || places.windowMaximized ? ShowMode::Maximized : ShowMode::Normal);
    return true;
}

void shutDownDesktop(DesktopState& state) {
    RememberedPlaces& places = state.places;
    places.picturesFolder = state.import.lastFolder;
    if (windowExists(kMainWindow)) {
        const WindowPlacement placement = windowPlacement(kMainWindow);
        if (placement.restoredClientSize.width > 0 && placement.restoredClientSize.height > 0) {
            places.windowWidth = placement.restoredClientSize.width;
            places.windowHeight = placement.restoredClientSize.height;
            places.windowMaximized = placement.maximized;
        }
    }
    const Size files = fileDialogSize();
    places.fileDialogWidth = files.width;
    places.fileDialogHeight = files.height;
    // Written where they were looked for; a failure is not reported.
    savePreferences(state.folders.preferencesFolder, state.localization.currentLanguageId, places);
}

int runDesktopProgram(int argc, char** argv) {
    DesktopPlatform platform(argc, argv);
    auto state = std::make_unique<DesktopState>();
    // The main window cannot be made: end at once, preferences unwritten.
    if (!startDesktop(*state, {})) return 0;
    runMainLoop(*state);
    shutDownDesktop(*state);
    return 0;
}

}  // namespace pivora
