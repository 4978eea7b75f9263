#pragma once
// Switching the language from the Languages menu while the program runs.
#include "app/desktop_state.h"

namespace pivora {

// A Languages entry: the language named by the entry's text is loaded over
// the current texts (keys it lacks keep theirs), becomes the current language
// whether or not its file could be read, takes the check mark, and every text
// of the main window is written again. The entry that carries the mark does
// nothing; so does a command that is no Languages entry.
void switchLanguage(DesktopState& state, CommandId entry);
void languageCommand(DesktopState& state, const Event& event);

// The toolkit's own texts follow the current language.
void applyToolkitLanguage(const DesktopState& state);

}  // namespace pivora
