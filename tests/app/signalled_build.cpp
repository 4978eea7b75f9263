// pivora-builder-signalled-build: the desktop program's start-up (as its
// main() does it), then a build from the window of sixteen small pictures
// into the file named first on the command line, with the configuration
// folder named second. The build is held at step 40, after its file was
// made, and says "held" on the standard output; the test then ends the
// process by a signal. Built without unnamed files, so the pack is written
// under a hidden temporary name, as on vfat or a network share.
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/build_window.h"
#include "app/desktop_program.h"
#include "app/main_loop.h"
#include "core/text.h"
#include "pack/pack_project.h"
#include "platform/desktop.h"
#include "platform/entry.h"

int main(int argc, char** argv) {
    using namespace pivora;
    if (argc != 3) return 2;
    if (!prepareProcess()) return 1;
    int toolkitArgc = 1;
    DesktopPlatform platform(toolkitArgc, argv);
    auto state = std::make_unique<DesktopState>();
    StartupEnvironment environment;
    environment.configFolder = utf8ToUtf16(argv[2]);
    if (!startDesktop(*state, environment)) return 3;
    setHeaderFields(state->pack.pack, u"Signalled", u"", 5);
    state->pack.isOpen = true;
    for (int i = 0; i < kSlotCount; ++i) {
        Picture p = allocatePicture(80, 45, 24);
        std::fill_n(p.pixels.get(), p.byteCount(), static_cast<std::uint8_t>(i * 15));
        fillSlot(state->pack.pack, i, std::move(p), u"slot");
    }
    state->watchBuildStep = [](int step) {
        if (step != 40) return;
        static const char kHeld[] = "held\n";
        if (::write(STDOUT_FILENO, kHeld, sizeof kHeld - 1) < 0) return;
        for (;;) ::pause();  // until the signal ends the process
    };
    if (!startBuildTo(*state, utf8ToUtf16(argv[1]))) return 4;
    runMainLoop(*state);
    return 0;
}
