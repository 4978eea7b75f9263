#pragma once
#include <string>

#include "localization/string_table.h"

namespace pivora {

// Loads the language file "<id>.language" from the languages folder, or from
// the archive at that path, into the table. True when a file was read; a
// file of UTF-16 text is not recognised (false, the table unchanged).
bool loadLanguage(const std::u16string& languagesPath, const std::u16string& id, StringTable& table);

}  // namespace pivora
