/*
 * Rewrites a POSIX locale name as language, script and territory joined by hyphens. The name is
 * taken apart from its right end, and what remains is split at the underscore. Nothing is checked
 * against a list of known languages, so an unknown language or territory passes through as
 * written.
 */
#include "platform/locale.h"

#include <array>
#include <cstdlib>

namespace pivora {

namespace {

struct ScriptModifier {
    std::string_view modifier;
    std::string_view script;
};

// Modifiers that name a script; any other modifier ("euro", "valencia") is
// dropped.
constexpr std::array<ScriptModifier, 4> kScriptModifiers{{
    {"latin", "Latn"},
    {"cyrillic", "Cyrl"},
    {"devanagari", "Deva"},
    {"arabic", "Arab"},
}};

}  // namespace

std::string userLocaleEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable set to nothing counts as unset, so the next one decides.
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

std::string windowsLocaleName(std::string_view posix) {
    // language[_territory][.codeset][@modifier]
    std::string_view modifier;
    // The modifier comes off before the code set: in "sr_RS.UTF-8@latin", cutting at the dot first
    // would lose "latin".
    if (const auto at = posix.find('@'); at != std::string_view::npos) {
        modifier = posix.substr(at + 1);
        posix = posix.substr(0, at);
    }
    if (const auto dot = posix.find('.'); dot != std::string_view::npos) posix = posix.substr(0, dot);
    if (posix.empty() || posix == "C" || posix == "POSIX") return {};

    std::string_view language = posix;
    std::string_view territory;
    if (const auto underscore = posix.find('_'); underscore != std::string_view::npos) {
        language = posix.substr(0, underscore);
        territory = posix.substr(underscore + 1);
    }
    std::string result(language);
    // The match is case-sensitive, so "@Latin" adds no script.
    for (const auto& m : kScriptModifiers) {
        if (m.modifier == modifier) {
            result += '-';
            result += m.script;
        }
    }
    if (!territory.empty()) {
        result += '-';
        result += territory;
    }
    return result;
}

std::string userDefaultLocaleName() {
    return windowsLocaleName(userLocaleEnvironment());
}

}  // namespace pivora
