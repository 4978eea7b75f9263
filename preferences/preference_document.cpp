#include "preferences/preference_document.h"

#include <cstdio>
#include <filesystem>
#include <span>
#include <system_error>

#include "core/text.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace pivora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

char foldAsciiCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Names are compared ignoring the case of A-Z only; other bytes must be equal.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAsciiCase(a[i]) != foldAsciiCase(b[i])) return false;
    }
    return true;
}

std::string_view trimTrailingBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trimLeadingBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    return s;
}

// Replaces the file's content with the bytes, through a file beside it that
// is renamed over the old one once it is complete, so a failure midway leaves
// the old file as it was. A file that cannot be written stays untouched, even
// where its folder would allow the rename. The name is ours: a symbolic link
// standing there (planted, or dangling) is replaced by the file, and what it
// names is neither written nor made.
bool rewriteFile(const fs::path& target, std::string_view bytes) {
    std::error_code ec;
    const bool link = isSymbolicLink(target);
    const bool exists = !link && fs::exists(target, ec);
    if (exists) {
        std::FILE* probe = std::fopen(target.c_str(), "r+b");
        if (probe == nullptr) return false;
        std::fclose(probe);
    }
    const std::span<const std::uint8_t> content(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    switch (replaceFileContent(target, content, nullptr, LinkRule::Replace)) {
        case FileError::None: return true;
        case FileError::CannotCreate: break;  // the folder takes no new file: rewrite in place below
        default: return false;
    }
    // In place, only a regular file that stands there: never through a link.
    return exists && rewriteFileInPlace(target, content) == FileError::None;
}

}  // namespace

PreferenceDocument::PreferenceDocument() : PreferenceDocument(userAnsiCodePage()) {}

PreferenceDocument::PreferenceDocument(int ansiCodePage) : ansiCodePage_(ansiCodePage) {}

PreferenceDocument::~PreferenceDocument() {
    close();
}

void PreferenceDocument::reset() {
    elements_.clear();
    path_.clear();
    attached_ = false;
    beganAsUtf16_ = false;
    changed_ = false;
    currentGroup_ = kNone;
    pendingGroup_.reset();
    position_ = kNone;
}

bool PreferenceDocument::load(const std::u16string& path) {
    close();
    // Reading is all a load needs, so a file open for writing elsewhere or
    // without write permission reads as well.
    // Folders, pipes and devices are no documents.
    const FileContent file = readWholeFile(filesystemPath(path), kMaxPreferenceFileSize);
    loadError_ = file.error;
    loadFailure_.clear();
    if (!file.ok()) {
        if (file.error == FileError::TooLarge) {
            loadFailure_ = "larger than 16 MiB, more than any language or preferences file holds";
        } else {
            loadFailure_ = file.reason.empty() ? std::string("reading failed") : file.reason;
        }
        return false;
    }
    loadFromBytes({reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()});
    path_ = path;
    attached_ = true;
    return true;
}

void PreferenceDocument::loadFromBytes(std::string_view bytes) {
    close();
    beganAsUtf16_ = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    if (bytes.size() >= 3 && bytes.substr(0, 3) == kByteOrderMark) {
        parse(bytes.substr(3));
    } else {
        parse(ansiToUtf8(bytes, ansiCodePage_));
    }
}

bool PreferenceDocument::create(const std::u16string& path) {
    close();
    const fs::path p = filesystemPath(path);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(p, ec);
    if (fs::is_directory(status)) return false;
    // A link there is replaced at close; what it names is not touched now.
    if (!fs::is_symlink(status)) {
        // Open for writing without truncating: the old content stays until
        // close. A missing file is made only where nothing stands ("x": a
        // link planted meanwhile is not followed).
        std::FILE* file = std::fopen(p.c_str(), fs::exists(status) ? "r+b" : "wbx");
        if (file == nullptr) return false;
        std::fclose(file);
    }
    path_ = path;
    attached_ = true;
    changed_ = true;
    return true;
}

void PreferenceDocument::parse(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isLineEnd(text[i])) ++i;  // any run of CR and LF ends a line
        const std::size_t start = i;
        while (i < text.size() && !isLineEnd(text[i])) ++i;
        const std::string_view line = trimLeadingBlanks(text.substr(start, i - start));
        if (line.empty()) continue;  // a blank line holds nothing
        if (line.front() == ';') {
            std::string_view comment = line.substr(1);
            if (!comment.empty() && comment.front() == ' ') comment.remove_prefix(1);
            elements_.push_back({Kind::Comment, std::string(comment), {}});
        } else if (line.front() == '[') {
            const std::string_view rest = line.substr(1);
            elements_.push_back({Kind::Header, std::string(rest.substr(0, rest.find(']'))), {}});
        } else {
            const auto equals = line.find('=');
            const std::string_view key = trimTrailingBlanks(line.substr(0, equals));
            const std::string_view value =
                equals == std::string_view::npos ? std::string_view() : trimLeadingBlanks(line.substr(equals + 1));
            elements_.push_back({Kind::Key, std::string(key), std::string(value)});
        }
    }
}

std::ptrdiff_t PreferenceDocument::groupBegin() const {
    return currentGroup_ == kNone ? 0 : currentGroup_ + 1;
}

std::ptrdiff_t PreferenceDocument::groupEnd() const {
    const auto size = static_cast<std::ptrdiff_t>(elements_.size());
    for (std::ptrdiff_t i = groupBegin(); i < size; ++i) {
        if (elements_[static_cast<std::size_t>(i)].kind == Kind::Header) return i;
    }
    return size;
}

void PreferenceDocument::insertAt(std::ptrdiff_t index, Element element) {
    elements_.insert(elements_.begin() + index, std::move(element));
    if (currentGroup_ >= index) ++currentGroup_;
    if (position_ >= index) ++position_;
}

void PreferenceDocument::appendPendingHeader() {
    elements_.push_back({Kind::Header, std::move(*pendingGroup_), {}});
    pendingGroup_.reset();
    currentGroup_ = static_cast<std::ptrdiff_t>(elements_.size()) - 1;
}

bool PreferenceDocument::selectGroup(std::u16string_view name) {
    pendingGroup_.reset();
    if (name.empty()) {
        currentGroup_ = kNone;
        return true;
    }
    const std::string wanted = utf16ToUtf8(name);
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        if (elements_[i].kind == Kind::Header && sameName(elements_[i].name, wanted)) {
            currentGroup_ = static_cast<std::ptrdiff_t>(i);
            position_ = currentGroup_;
            return true;
        }
    }
    pendingGroup_ = wanted;
    return false;
}

std::u16string PreferenceDocument::readText(std::u16string_view key, std::u16string_view defaultText) const {
    if (!pendingGroup_) {
        const std::string wanted = utf16ToUtf8(key);
        const auto end = groupEnd();
        for (auto i = groupBegin(); i < end; ++i) {
            const Element& e = elements_[static_cast<std::size_t>(i)];
            if (e.kind == Kind::Key && sameName(e.name, wanted)) return utf8ToUtf16(e.value);
        }
    }
    return std::u16string(defaultText);
}

void PreferenceDocument::writeText(std::u16string_view key, std::u16string_view value) {
    changed_ = true;
    if (pendingGroup_) {
        appendPendingHeader();
        position_ = currentGroup_;
    }
    std::string keyText = utf16ToUtf8(key);
    std::string valueText = utf16ToUtf8(value);
    const auto end = groupEnd();
    for (auto i = groupBegin(); i < end; ++i) {
        Element& e = elements_[static_cast<std::size_t>(i)];
        if (e.kind == Kind::Key && sameName(e.name, keyText)) {
            e.name = std::move(keyText);
            e.value = std::move(valueText);
            position_ = i;
            return;
        }
    }
    // After the group's last element; for the top section that is just above
    // the first header, or the very start.
    insertAt(end, {Kind::Key, std::move(keyText), std::move(valueText)});
    position_ = end;
}

void PreferenceDocument::addComment(std::u16string_view text) {
    changed_ = true;
    // A pending header is appended and becomes the current group, but the
    // comment still goes after the current position.
    if (pendingGroup_) appendPendingHeader();
    const auto index = position_ == kNone ? 0 : position_ + 1;
    insertAt(index, {Kind::Comment, utf16ToUtf8(text), {}});
    position_ = index;
}

std::vector<PreferenceEntry> PreferenceDocument::groupedEntries() const {
    std::vector<PreferenceEntry> entries;
    bool underHeader = false;
    for (const Element& e : elements_) {
        if (e.kind == Kind::Header) {
            underHeader = true;
        } else if (e.kind == Kind::Key && underHeader) {
            entries.emplace_back(utf8ToUtf16(e.name), utf8ToUtf16(e.value));
        }
    }
    return entries;
}

std::string PreferenceDocument::serialize() const {
    std::string out;
    out += kByteOrderMark;
    out += kLineEnd;
    for (const Element& e : elements_) {
        switch (e.kind) {
            case Kind::Header:
                out += '[';
                out += e.name;
                out += ']';
                break;
            case Kind::Comment:
                out += "; ";
                out += e.name;
                break;
            case Kind::Key:
                out += e.name;
                out += " = ";
                out += e.value;
                break;
        }
        out += kLineEnd;
    }
    return out;
}

bool PreferenceDocument::close() {
    bool ok = true;
    if (attached_ && changed_) ok = rewriteFile(filesystemPath(path_), serialize());
    reset();
    return ok;
}

std::optional<std::size_t> settledGroupLength(std::string_view bytes, std::u16string_view name) {
    if (bytes.size() < kByteOrderMark.size()) return std::nullopt;  // the reading is not known yet
    const bool utf8 = bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark;
    if (!utf8) {
        if (const auto zero = bytes.find('\0'); zero != std::string_view::npos) return zero;
    }
    // Lines are cut at CR and LF bytes, which no code page here uses inside a
    // character; a line that starts with "[" after blanks is a header in
    // every reading, and a header name that matches is plain ASCII, so it
    // matches in every reading too.
    const std::string wanted = utf16ToUtf8(name);
    bool inGroup = false;
    std::size_t i = utf8 ? kByteOrderMark.size() : 0;
    while (i < bytes.size()) {
        if (isLineEnd(bytes[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < bytes.size() && isBlank(bytes[i])) ++i;
        if (i == bytes.size()) return std::nullopt;
        const bool header = bytes[i] == '[';
        if (header && inGroup) return start;  // the group ends here
        const std::size_t nameStart = i + 1;
        while (i < bytes.size() && !isLineEnd(bytes[i])) ++i;
        if (i == bytes.size()) return std::nullopt;  // a line still open
        if (header) {
            const std::string_view rest = bytes.substr(nameStart, i - nameStart);
            inGroup = sameName(rest.substr(0, rest.find(']')), wanted);
        }
    }
    return std::nullopt;
}

}  // namespace pivora
