// pivora-builder: the desktop program.
#include "app/desktop_program.h"

int main(int argc, char** argv) { return pivora::runDesktopProgram(argc, argv); }
