/*
 * Finds a path's extension with one template for UTF-16 text and native paths, and appends ".tovi"
 * when the extension is not exactly that.
 */
#include "pack/output_path.h"

namespace pivora {

namespace {

template <typename Char>
std::basic_string_view<Char> extensionOf(std::basic_string_view<Char> path) {
    using View = std::basic_string_view<Char>;
    // find_last_of takes this array as a zero-terminated string, so the closing zero ends the set
    // and is not itself a separator.
    const Char separators[] = {Char('/'), Char('\\'), Char(0)};
    const std::size_t cut = path.find_last_of(separators);
    const View name = cut == View::npos ? path : path.substr(cut + 1);
    const std::size_t dot = name.rfind(Char('.'));
    // A name that is only ".tovi" has no extension by this rule, so withPackExtension makes it
    // ".tovi.tovi".
    if (dot == View::npos || dot == 0) return {};
    const View extension = name.substr(dot + 1);
    if (!extension.empty() && extension.front() == Char(' ')) return {};
    return extension;
}

template <typename Char>
bool hasPackExtension(std::basic_string_view<Char> path) {
    const auto extension = extensionOf(path);
    const Char tovi[] = {Char('t'), Char('o'), Char('v'), Char('i')};
    return extension == std::basic_string_view<Char>(tovi, 4);
}

}  // namespace

std::u16string_view fileNameExtension(std::u16string_view path) { return extensionOf(path); }

std::u16string withPackExtension(std::u16string_view path) {
    std::u16string result(path);
    if (!hasPackExtension(path)) result += u".tovi";
    return result;
}

std::filesystem::path pathWithPackExtension(const std::filesystem::path& path) {
    // On Linux the native text is bytes, so the name is extended without any conversion.
    const std::string& text = path.native();
    if (hasPackExtension(std::string_view(text))) return path;
    return std::filesystem::path(text + ".tovi");
}

}  // namespace pivora
