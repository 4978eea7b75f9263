// pivora-builder: the desktop program.
#include "app/desktop_program.h"
#include "platform/entry.h"

int main(int argc, char** argv) {
    // When the preparation fails, the desktop program is not started.
    if (!pivora::prepareProcess()) return 1;
    return pivora::runDesktopProgram(argc, argv);
}
