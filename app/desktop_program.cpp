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
    const RememberedSize files = loadFileDialogSize(state.folders.preferencesFolder);
    setFileDialogSize({files.width, files.height});
    applyToolkitLanguage(state);
    if (!buildMainWindow(state)) return false;
    showWindow(kMainWindow, ShowMode::Maximized);
    return true;
}

void shutDownDesktop(DesktopState& state) {
    // The language first: writing it replaces the whole file.
    if (!shutDownLocalization(state.folders, state.localization)) return;
    const Size files = fileDialogSize();
    saveFileDialogSize(state.folders.preferencesFolder, {files.width, files.height});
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
