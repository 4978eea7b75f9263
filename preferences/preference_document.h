#pragma once
// Reader and writer of the text format shared by the language files and the
// preferences file: group headers "[name]", comment lines "; text" and key
// lines "key = value". Translators edit these files by hand, so the reader is
// forgiving; the writer always produces one layout. Texts are UTF-8 inside
// and UTF-16 at the interface.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace pivora {

using PreferenceEntry = std::pair<std::u16string, std::u16string>;  // key, value

// No preferences or language file comes near this size. A larger file is
// refused by its size, before anything of it is read, as a file that cannot
// be read: the language is left out, the default preferences are used.
inline constexpr std::uint64_t kMaxPreferenceFileSize = std::uint64_t{16} << 20;

class PreferenceDocument {
public:
    // Text without a byte order mark is read in the user's ANSI code page.
    PreferenceDocument();
    explicit PreferenceDocument(int ansiCodePage);
    // Closes as close() does.
    ~PreferenceDocument();
    PreferenceDocument(const PreferenceDocument&) = delete;
    PreferenceDocument& operator=(const PreferenceDocument&) = delete;

    // Closes the previous document, then reads and parses the whole file; the
    // top section becomes current. False when the file cannot be read (a
    // folder, a missing or unreadable file, one larger than
    // kMaxPreferenceFileSize); the document is then empty.
    bool load(const std::u16string& path);
    // Why the last load failed: None after one that succeeded, TooLarge for
    // a file over kMaxPreferenceFileSize; and that in a few words ("larger
    // than 16 MiB, …", or the operating system's reason).
    FileError loadError() const { return loadError_; }
    const std::string& loadFailure() const { return loadFailure_; }
    // Closes the previous document and parses the bytes as load parses a
    // file's. The document belongs to no file: close never writes it.
    void loadFromBytes(std::string_view bytes);
    // True when the bytes last loaded begin with a UTF-16 byte order mark.
    // Such text is not recognised (it reads as the code page's few letters
    // before its first zero byte), so a caller may refuse it by name.
    bool beganAsUtf16() const { return beganAsUtf16_; }
    // Closes the previous document and starts an empty one for the file,
    // marked changed. A missing file is created at once; an existing file
    // keeps its content until close has the new content ready; a symbolic
    // link there is not followed (close replaces it). False when the file
    // cannot be created or written.
    bool create(const std::u16string& path);

    // An empty name makes the top section current. Otherwise the first header
    // whose name matches, ignoring the case of A-Z, becomes the current group
    // and the current position; without a match the name becomes the pending
    // group and the result is false.
    bool selectGroup(std::u16string_view name);
    // The value of the first key line of the current group whose key matches,
    // ignoring the case of A-Z; the default while a group is pending or
    // without a match.
    std::u16string readText(std::u16string_view key, std::u16string_view defaultText) const;
    // Sets the first matching key of the current group in place (taking the
    // key's new spelling) or adds it after the group's last element.
    void writeText(std::u16string_view key, std::u16string_view value);
    // Inserts a comment line after the current position, or at the start when
    // there is none.
    void addComment(std::u16string_view text);
    // Every key line under a group header, in document order; key lines of the
    // top section are left out.
    std::vector<PreferenceEntry> groupedEntries() const;
    // Writes the file when the document was changed, then forgets the
    // document. The file is replaced only by complete new content, so it is
    // never left half-written. A symbolic link standing at its name is
    // replaced by the file, and what the link names is left alone. False
    // only when writing failed.
    bool close();

    // The bytes close writes: EF BB BF CR LF, then one line per element, each
    // ending in CR LF.
    std::string serialize() const;
    bool changed() const { return changed_; }

private:
    enum class Kind : unsigned char { Header, Comment, Key };
    struct Element {
        Kind kind;
        std::string name;   // the group's name, the comment's text or the key
        std::string value;  // key lines only
    };
    static constexpr std::ptrdiff_t kNone = -1;

    void reset();
    void parse(std::string_view utf8);
    std::ptrdiff_t groupBegin() const;
    std::ptrdiff_t groupEnd() const;
    void insertAt(std::ptrdiff_t index, Element element);
    void appendPendingHeader();

    int ansiCodePage_;
    std::vector<Element> elements_;
    std::u16string path_;
    FileError loadError_ = FileError::None;
    std::string loadFailure_;
    bool attached_ = false;
    bool beganAsUtf16_ = false;
    bool changed_ = false;
    std::ptrdiff_t currentGroup_ = kNone;  // index of the header; kNone: the top section
    std::optional<std::string> pendingGroup_;
    std::ptrdiff_t position_ = kNone;  // the element last written or the header last selected
};

// For a reader that needs only one group of a document read from bytes (the
// catalogue needs a language file's descriptor): the length of a beginning of
// `bytes` that loadFromBytes reads, for the first group named `name`, exactly
// as it reads the whole, however the bytes go on. That is the bytes up to the
// header after that group, or, for a text without a byte order mark, up to
// its first zero byte (the code-page reading ends there). Nothing while the
// bytes so far do not settle it.
std::optional<std::size_t> settledGroupLength(std::string_view bytes, std::u16string_view name);

}  // namespace pivora
