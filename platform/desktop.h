#pragma once
// The desktop platform: set up once before any window, released at the end.
#include <memory>
#include <string_view>

namespace pivora {

class DesktopPlatform {
public:
    // Connects to the window system, switches on high-DPI scaling, sets the C
    // library's locale to the user's with "C" conventions for numbers. A window
    // system that cannot be reached ends the process with exit code 0 and a
    // line on the standard error. Of argc and argv only the program's name
    // reaches the toolkit: neither it nor the program acts on any option.
    DesktopPlatform(int& argc, char** argv);
    ~DesktopPlatform();  // destroys every window left
    DesktopPlatform(const DesktopPlatform&) = delete;
    DesktopPlatform& operator=(const DesktopPlatform&) = delete;

    // The toolkit's own texts (the buttons of message boxes, the labels of the
    // file dialogs) in the language of the id ("hu_HU"), from the toolkit's
    // translations; English where it has none. The toolkit's dates and
    // numbers (the file dialogs' columns) follow the language's conventions.
    // Replaces the previous choice.
    static void useToolkitLanguage(std::u16string_view languageId);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pivora
