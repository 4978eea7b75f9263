/*
 * Chooses the ANSI code page that goes with a locale, and converts bytes in such a code page to
 * UTF-8. For the choice, a locale name is brought to the Windows form, split into language, script
 * and region, and matched against an ordered table, with a default when no rule fits. The
 * conversion is independent of that: it takes a code page number and runs iconv under the matching
 * name. It reports no errors; what cannot be converted becomes a replacement character in the
 * result.
 */
#include "platform/code_pages.h"

#include <iconv.h>

#include <algorithm>
#include <iterator>
#include <cerrno>

#include "platform/locale.h"

namespace pivora {

namespace {

// The language must match exactly. An empty script or region also fits a locale that has one.
struct CodePageRule {
    std::string_view language;
    std::string_view script;  // empty: any
    std::string_view region;  // empty: any
    int codePage;
};

// The first rule that fits wins, so scripts and regions come before the bare
// language.
constexpr CodePageRule kCodePageRules[] = {
    {"sr", "Latn", "", 1250},
    {"bs", "Cyrl", "", 1251},
    {"az", "Cyrl", "", 1251},
    {"uz", "Cyrl", "", 1251},
    {"zh", "Hant", "", 950},
    {"zh", "Hans", "", 936},
    {"zh", "", "TW", 950},
    {"zh", "", "HK", 950},
    {"zh", "", "MO", 950},
    {"zh", "", "", 936},
    // Central European
    {"cs", "", "", 1250}, {"hu", "", "", 1250}, {"pl", "", "", 1250}, {"sk", "", "", 1250},
    {"sl", "", "", 1250}, {"hr", "", "", 1250}, {"ro", "", "", 1250}, {"sq", "", "", 1250},
    {"bs", "", "", 1250},
    // Cyrillic; a Serbian locale without a script is Cyrillic
    {"ru", "", "", 1251}, {"uk", "", "", 1251}, {"bg", "", "", 1251}, {"be", "", "", 1251},
    {"mk", "", "", 1251}, {"sr", "", "", 1251}, {"kk", "", "", 1251}, {"ky", "", "", 1251},
    {"tt", "", "", 1251}, {"mn", "", "", 1251}, {"tg", "", "", 1251},
    {"el", "", "", 1253},
    {"tr", "", "", 1254}, {"az", "", "", 1254}, {"uz", "", "", 1254},
    {"he", "", "", 1255}, {"iw", "", "", 1255},
    {"ar", "", "", 1256}, {"fa", "", "", 1256}, {"ur", "", "", 1256},
    {"et", "", "", 1257}, {"lv", "", "", 1257}, {"lt", "", "", 1257},
    {"vi", "", "", 1258},
    {"th", "", "", 874},
    {"ja", "", "", 932},
    {"ko", "", "", 949},
    {"en", "", "", 1252},
};

struct IconvName {
    int codePage;
    const char* name;
};

// A code page added to the rules above needs an entry here as well, or ansiToUtf8 will replace all
// its bytes from 0x80 up.
constexpr IconvName kIconvNames[] = {
    {874, "CP874"},          {932, "CP932"},          {936, "CP936"},          {949, "CP949"},
    {950, "CP950"},          {1250, "WINDOWS-1250"},  {1251, "WINDOWS-1251"},  {1252, "WINDOWS-1252"},
    {1253, "WINDOWS-1253"},  {1254, "WINDOWS-1254"},  {1255, "WINDOWS-1255"},  {1256, "WINDOWS-1256"},
    {1257, "WINDOWS-1257"},  {1258, "WINDOWS-1258"},  {65001, "UTF-8"},
};

// U+FFFD in UTF-8.
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Splits "sr-Latn-RS" into its parts; a part of four letters is the script.
void splitLocale(std::string_view windowsName, std::string_view& language, std::string_view& script,
                 std::string_view& region) {
    std::size_t start = 0;
    // "sr-Latn-RS" is cut at 0, 3 and 8; the last piece ends at the size, 10, so start becomes 11
    // and the loop stops.
    for (int part = 0; start <= windowsName.size(); ++part) {
        const auto end = std::min(windowsName.find('-', start), windowsName.size());
        const auto piece = windowsName.substr(start, end - start);
        if (part == 0) {
            language = piece;
        } else if (piece.size() == 4 && script.empty()) {
            script = piece;
        } else if (region.empty()) {
            // The first other part is taken as the region and later ones are ignored:
            // "ca-ES-valencia" gives ES.
            region = piece;
        }
        start = end + 1;
    }
}

std::string replaceHighBytes(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(c);
        } else {
            out += kReplacementUtf8;
        }
    }
    return out;
}

}  // namespace

int ansiCodePageForLocale(std::string_view localeName) {
    const bool posixForm = localeName.find_first_of("_.@") != std::string_view::npos ||
                           localeName == "C" || localeName == "POSIX";
    // The string needs a name of its own because the three views below point into it.
    const std::string windowsName = posixForm ? windowsLocaleName(localeName) : std::string(localeName);
    std::string_view language, script, region;
    splitLocale(windowsName, language, script, region);
    // Order decides here: "zh-Hans-HK" meets the Hans rule before the HK one and gets 936, while
    // "zh-HK" gets 950.
    for (const auto& rule : kCodePageRules) {
        if (rule.language == language && (rule.script.empty() || rule.script == script) &&
            (rule.region.empty() || rule.region == region)) {
            return rule.codePage;
        }
    }
    return kDefaultAnsiCodePage;
}

int userAnsiCodePage() {
    return ansiCodePageForLocale(userLocaleEnvironment());
}

std::string ansiToUtf8(std::string_view bytes, int codePage) {
    // Text ends at the first zero byte, as a C string does; anything after it is dropped.
    if (const auto zero = bytes.find('\0'); zero != std::string_view::npos) bytes = bytes.substr(0, zero);
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::string(bytes);  // every code page here agrees with ASCII below 128
    }
    const auto known = std::find_if(std::begin(kIconvNames), std::end(kIconvNames),
                                    [codePage](const IconvName& n) { return n.codePage == codePage; });
    // Without a converter the ASCII part still survives, and each high byte becomes one
    // replacement character, so a two-byte character may give two.
    if (known == std::end(kIconvNames)) return replaceHighBytes(bytes);
    iconv_t cd = iconv_open("UTF-8", known->name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return replaceHighBytes(bytes);

    std::string out;
    std::string buffer(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());  // iconv's interface is not const-correct
    std::size_t inLeft = bytes.size();
    // A null input emits what a stateful converter (1258) still holds back,
    // and resets it.
    auto flush = [&] {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
    };
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
        // E2BIG only means that the buffer is full. Its contents are already in out, and iconv has
        // moved in and inLeft past what it used, so the next pass goes on with an empty buffer.
        // Flushing before the replacement character keeps a held-back letter ahead of it.
        if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // An undefined byte (EILSEQ) or an incomplete pair at the end
        // (EINVAL): one replacement character for the byte, then on.
        flush();
        out += kReplacementUtf8;
        // iconv stops at the start of the bad sequence. Skipping a single byte lets the one after
        // it be tried afresh, and guarantees that the loop ends.
        ++in;
        --inLeft;
    }
    // Without this, a letter still held back when the input ends would be lost.
    flush();
    iconv_close(cd);
    return out;
}

}  // namespace pivora
