#pragma once
// Small language files made at test time.
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/preferences/test_files.h"

namespace pivora::test {

// A language file's bytes: the mark, a descriptor group naming the language,
// then the extra lines as given.
inline std::string languageFile(std::string_view name, std::string_view extraLines = "") {
    std::string text(kBom);
    text += "[LANGUAGE FILE]\r\ntLangFileNAME = ";
    text += name;
    text += "\r\ntLangFileVERSION = 1.0\r\n";
    text += extraLines;
    return text;
}

inline void writeLanguageFile(const std::filesystem::path& folder, std::string_view fileName, std::string_view name,
                              std::string_view extraLines = "") {
    std::filesystem::create_directories(folder);
    writeBytes(folder / fileName, languageFile(name, extraLines));
}

}  // namespace pivora::test
