#include "project/project_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>

#include <nlohmann/json.hpp>

#include "core/text.h"

namespace pivora {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A path in a message: control characters escaped (as \x1b), so that a file
// name cannot move a terminal's cursor or retitle it.
std::string display(const fs::path& path) { return escapeControlCharacters(path.string()); }

bool validUtf8(const std::string& text) { return utf16ToUtf8(utf8ToUtf16(text)) == text; }

// A text echoed in a message: control characters escaped, and cut to its
// first 40 units (before a character the cut would part) with "…" after it.
std::string echoed(const std::u16string& text) {
    constexpr std::size_t kEchoUnits = 40;
    const std::u16string_view kept = cutToWholeCharacters(text, kEchoUnits);
    return quoted(escapeControlCharacters(utf16ToUtf8(kept)) + (kept.size() < text.size() ? "…" : ""));
}

// A text for a fixed field: refused, never cut, when it does not fit. A zero
// character is refused too: the field would end there.
bool checkedText(const std::string& what, const std::string& text, std::size_t maxUnits, std::u16string& out,
                 std::vector<std::string>& errors) {
    if (!validUtf8(text)) {
        errors.push_back("the " + what + " is not valid UTF-8");
        return false;
    }
    out = utf8ToUtf16(text);
    if (out.find(u'\0') != std::u16string::npos) {
        errors.push_back("the " + what + " " + echoed(out) + " holds a zero character (U+0000), which no text field can");
        return false;
    }
    if (out.size() > maxUnits) {
        errors.push_back("the " + what + " " + echoed(out) + " is " + std::to_string(out.size()) +
                         " UTF-16 units long; at most " + std::to_string(maxUnits) + " fit");
        return false;
    }
    return true;
}

// Where a parse error lies, as a person counts: line and column of the
// character the parser stopped at (`byte` counts from 1; past the end it
// points just after the last character).
std::string jsonPosition(const std::string& text, std::size_t byte) {
    const std::size_t at = std::min(byte == 0 ? 0 : byte - 1, text.size());
    const std::size_t lineStart = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;  // npos + 1 is 0
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    // Columns count characters, not the bytes of UTF-8.
    const auto column = 1 + std::count_if(text.begin() + static_cast<std::ptrdiff_t>(lineStart),
                                          text.begin() + static_cast<std::ptrdiff_t>(at),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Builds a manifest's JSON as the library's own parser does, and notes what
// that parser lets by unseen: a key given twice in one object (the last one
// would win), and where a number too large for any field lies. Lists and
// objects nest at most kMaxNesting deep; a manifest needs three levels.
class ManifestJson : public json::json_sax_t {
public:
    static constexpr std::size_t kMaxNesting = 64;

    json root;
    std::vector<std::string> duplicateKeys;  // each as "where: "key" is given twice"
    // Why parsing stopped, with the position (counting bytes from 1) of the
    // token it stopped at; empty when it did not.
    struct Failure {
        int id = 0;  // the library's exception id: 406 for a number too large, 101 for bad syntax, ...
        std::size_t byte = 0;
        std::string token;
    };
    std::optional<Failure> failure;
    bool tooDeep = false;

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(std::move(value)); }
    bool binary(binary_t& value) override { return add(json::binary(std::move(value))); }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& key) override {
        Frame& frame = frames_.back();
        if (!frame.keys.insert(key).second) duplicateKeys.push_back(where() + "\"" + escapeControlCharacters(key) + "\" is given twice");
        frame.key = std::move(key);
        return true;
    }
    bool parse_error(std::size_t position, const std::string& token, const json::exception& e) override {
        // The position is just past the token; a token is ASCII or escaped.
        failure = Failure{e.id, e.id == 406 ? position + 1 - std::min(position, token.size()) : position, token};
        return false;
    }

private:
    struct Frame {
        json* value;
        std::set<std::string> keys;  // an object's keys so far
        std::string key;             // the key of an object's next value
        std::size_t count = 0;       // a list's values so far
    };

    // "picture 3: " inside the third entry of the pictures, "" at the top.
    std::string where() const {
        if (frames_.size() == 3 && frames_[0].key == "pictures" && frames_[1].value->is_array())
            return "picture " + std::to_string(frames_[1].count) + ": ";
        return frames_.size() == 1 ? "" : "in a nested object, ";
    }
    // Values are added only to the innermost open list or object, so the
    // pointers the frames hold stay valid.
    json* place(json value) {
        if (frames_.empty()) {
            root = std::move(value);
            return &root;
        }
        Frame& frame = frames_.back();
        if (frame.value->is_array()) {
            ++frame.count;
            frame.value->push_back(std::move(value));
            return &frame.value->back();
        }
        json& slot = (*frame.value)[frame.key];
        slot = std::move(value);
        return &slot;
    }
    bool add(json value) {
        place(std::move(value));
        return true;
    }
    bool open(json value) {
        if (frames_.size() == kMaxNesting) {
            tooDeep = true;
            return false;
        }
        frames_.push_back(Frame{place(std::move(value)), {}, {}, 0});
        return true;
    }
    bool close() {
        frames_.pop_back();
        return true;
    }

    std::vector<Frame> frames_;
};

// Why a manifest's bytes are no UTF-8 text, or nothing: UTF-16 is what a
// text editor on another system may save, and would otherwise be "not valid
// JSON at line 1, column 1" with no word of why.
std::string notUtf8Text(std::string_view text) {
    const auto startsWith = [&](std::string_view mark) { return text.substr(0, mark.size()) == mark; };
    if (startsWith("\xFF\xFE") || startsWith("\xFE\xFF"))
        return "at line 1, column 1: UTF-16 text (it begins with a UTF-16 byte order mark), where a manifest must be "
               "UTF-8";
    const std::size_t zero = text.find('\0');
    if (zero == std::string_view::npos) return {};
    return "at " + jsonPosition(std::string(text), zero + 1) +
           ": a zero byte, as in UTF-16 text or binary data, where a manifest must be UTF-8 text";
}

// The keys each object may hold; anything else refuses the file, since it
// was meant to say something this version would silently not do.
const std::vector<std::string> kTopKeys{"version", "title", "author", "date", "quality", "pictures"};
const std::vector<std::string> kPictureKeys{"path", "comment", "fit"};
const std::vector<std::string> kPackSlotKeys{"pack", "slot", "comment"};

std::string keyList(const std::vector<std::string>& keys) {
    std::string out;
    for (const std::string& key : keys) out += (out.empty() ? "" : ", ") + quoted(key);
    return out;
}

// Each key of `object` that is not in `known`, as one error.
void refuseUnknownKeys(const json& object, const std::vector<std::string>& known, const std::string& where,
                       const std::string& what, std::vector<std::string>& errors) {
    for (const auto& [key, value] : object.items()) {
        if (std::find(known.begin(), known.end(), key) != known.end()) continue;
        errors.push_back(where + ": " + quoted(escapeControlCharacters(key)) + " is no key of " + what + " (" +
                         keyList(known) + ")");
    }
}

// "2026-12-31": four digits, two, two, and a day that the month has.
std::optional<LocalDate> parseDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const LocalDate d{std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2))};
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1) return std::nullopt;
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int days = kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
    if (d.day > days) return std::nullopt;
    return d;
}

std::string dateText(const LocalDate& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

// A path from an entry: not empty (taken from the project's folder, it would
// name that folder), no zero character (the system would read the name only
// up to it), taken from `base` when relative.
bool entryPath(const std::string& text, const std::string& where, const fs::path& base, fs::path& out,
               std::vector<std::string>& errors) {
    if (text.empty()) {
        errors.push_back(where + ": the picture path is empty");
        return false;
    }
    if (text.find('\0') != std::string::npos) {
        errors.push_back(where + ": the path " + echoed(utf8ToUtf16(text)) +
                         " holds a zero character (U+0000), which no file name can");
        return false;
    }
    const fs::path path = text;
    out = path.is_absolute() ? path : base / path;
    return true;
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// A picture entry's "fit": "crop", "pad", "pad=COLOUR", or a frame
// {"x", "y", "width", "height"} in source pixels of the upright picture,
// 16:9 to within a pixel of its height.
bool fitFromJson(const json& value, PictureFit& fit, std::string& why) {
    if (value.is_string()) return parseFitText(value.get<std::string>(), fit, why);
    const char* const keys[] = {"x", "y", "width", "height"};
    const auto number = [&](const char* key) { return value.contains(key) && value[key].is_number(); };
    if (!value.is_object() || !std::all_of(std::begin(keys), std::end(keys), number) || value.size() != 4) {
        why = "must be \"crop\", \"pad\", \"pad=COLOUR\" or a frame {\"x\", \"y\", \"width\", \"height\"} in pixels";
        return false;
    }
    fit.kind = PictureFit::Kind::Frame;
    fit.frame = {value["x"].get<double>(), value["y"].get<double>(), value["width"].get<double>(),
                 value["height"].get<double>()};
    if (!(fit.frame.width > 0 && fit.frame.height > 0) || !std::isfinite(fit.frame.x) || !std::isfinite(fit.frame.y) ||
        !std::isfinite(fit.frame.width) || !std::isfinite(fit.frame.height)) {
        why = "needs a width and a height above 0";
        return false;
    }
    if (std::abs(fit.frame.height - fit.frame.width * 9 / 16) > 1) {
        why = "frame " + fitFrameText(fit.frame) +
              " is not 16:9 (its height must be its width × 9 / 16, to within a pixel)";
        return false;
    }
    return true;
}

// A picture's fit as a project file writes it.
template <typename Json>
Json fitJson(const PictureFit& fit) {
    switch (fit.kind) {
        case PictureFit::Kind::Crop: return "crop";
        case PictureFit::Kind::Pad: {
            if (fit.bars == FitColour{}) return "pad";
            char text[16];
            std::snprintf(text, sizeof text, "pad=#%02x%02x%02x", fit.bars.red, fit.bars.green, fit.bars.blue);
            return text;
        }
        case PictureFit::Kind::Frame: {
            Json frame;
            frame["x"] = fit.frame.x;
            frame["y"] = fit.frame.y;
            frame["width"] = fit.frame.width;
            frame["height"] = fit.frame.height;
            return frame;
        }
        case PictureFit::Kind::Exact: break;
    }
    return nullptr;
}

// The fields of one picture entry after its kind and file: each known key
// read by its own few lines, so that a field is one more key and one more
// branch here.
bool entryFields(const json& entry, const std::string& where, ManifestEntry& out, std::vector<std::string>& errors) {
    if (entry.contains("comment")) {
        if (!entry["comment"].is_string()) {
            errors.push_back(where + ": \"comment\" must be a text");
            return false;
        }
        out.comment = entry["comment"].get<std::string>();
    }
    if (out.slot.kind == ProjectSlotKind::Picture && entry.contains("fit")) {
        std::string why;
        if (!fitFromJson(entry["fit"], out.slot.fit.emplace(), why)) {
            errors.push_back(where + ": \"fit\" " + why);
            return false;
        }
    }
    return true;
}

// One entry of "pictures": null, a picture file or a slot of a pack.
bool readEntry(const json& entry, const std::string& where, const fs::path& base, ManifestEntry& out,
               std::vector<std::string>& errors) {
    if (entry.is_null()) return true;  // an empty slot
    if (entry.is_object() && entry.contains("pack")) {
        const std::size_t before = errors.size();
        refuseUnknownKeys(entry, kPackSlotKeys, where, "a slot taken from a pack", errors);
        if (!entry["pack"].is_string()) {
            errors.push_back(where + ": \"pack\" must be the path of a pack file");
            return false;
        }
        if (!entryPath(entry["pack"].get<std::string>(), where, base, out.slot.file, errors)) return false;
        const json* slot = entry.contains("slot") ? &entry["slot"] : nullptr;
        if (slot == nullptr || !slot->is_number_integer() || slot->get<std::int64_t>() < 1 ||
            slot->get<std::int64_t>() > kSlotCount) {
            errors.push_back(where + ": \"slot\" must be a whole number from 1 to 16, the slot of the pack");
            return false;
        }
        out.slot.kind = ProjectSlotKind::PackSlot;
        out.slot.packSlot = static_cast<int>(slot->get<std::int64_t>()) - 1;
        return entryFields(entry, where, out, errors) && errors.size() == before;
    }
    if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string()) {
        errors.push_back(where + " needs a \"path\" text");
        return false;
    }
    const std::size_t before = errors.size();
    refuseUnknownKeys(entry, kPictureKeys, where, "a picture entry", errors);
    if (!entryPath(entry["path"].get<std::string>(), where, base, out.slot.file, errors)) return false;
    out.slot.kind = ProjectSlotKind::Picture;
    return entryFields(entry, where, out, errors) && errors.size() == before;
}

// The top's fields but the pictures; false when the file is of a newer version.
bool readHeaderFields(json& doc, const std::string& name, Manifest& manifest, std::vector<std::string>& errors) {
    if (doc.contains("version")) {
        const json& v = doc["version"];
        if (!v.is_number_integer() || v.get<std::int64_t>() < 1) {
            errors.push_back(name + ": \"version\" must be a whole number from 1 on");
        } else if (v.get<std::int64_t>() > kProjectVersion) {
            errors.push_back(name + ": made by a newer version of Pivora Builder (project version " +
                             std::to_string(v.get<std::int64_t>()) + "); this one reads projects up to version " +
                             std::to_string(kProjectVersion));
            return false;
        }
    }
    refuseUnknownKeys(doc, kTopKeys, name, "a project", errors);
    auto stringField = [&](const char* key, std::optional<std::string>& out) {
        if (!doc.contains(key)) return;
        if (!doc[key].is_string()) {
            errors.push_back(name + ": " + quoted(key) + " must be a text");
            return;
        }
        out = doc[key].get<std::string>();
    };
    stringField("title", manifest.title);
    stringField("author", manifest.author);
    if (doc.contains("quality")) {
        if (!doc["quality"].is_number_integer()) {
            errors.push_back(name + ": \"quality\" must be a whole number from 1 to 10");
        } else {
            manifest.quality = static_cast<int>(std::clamp<std::int64_t>(doc["quality"].get<std::int64_t>(), -1, 11));
        }
    }
    if (doc.contains("date") && !doc["date"].is_null()) {
        const std::optional<LocalDate> date =
            doc["date"].is_string() ? parseDate(doc["date"].get<std::string>()) : std::nullopt;
        if (!date) {
            errors.push_back(name + ": \"date\" must be a date written as 2026-12-31 (year, month, day), or null");
        } else {
            manifest.date = date;
        }
    }
    return true;
}

// Where a slot's comment is named in a message.
std::string slotName(const ProjectSlot& slot, std::size_t index) {
    switch (slot.kind) {
        case ProjectSlotKind::Picture: return display(slot.file);
        case ProjectSlotKind::PackSlot:
            return "slot " + std::to_string(slot.packSlot + 1) + " of " + display(slot.file);
        case ProjectSlotKind::Empty: break;
    }
    return "slot " + std::to_string(index + 1);
}

// The path as a project file at `folder` writes it.
std::string writtenPath(const fs::path& folder, const fs::path& file) {
    std::error_code ec;
    fs::path absolute = fs::absolute(file, ec);
    if (ec) absolute = file;
    absolute = absolute.lexically_normal();
    const fs::path relative = absolute.lexically_relative(folder);
    if (!relative.empty() && *relative.begin() != ".." && relative.is_relative()) return relative.generic_string();
    return absolute.generic_string();
}

}  // namespace

std::string fitFrameText(const FitFrame& f) {
    return "x " + number(f.x) + ", y " + number(f.y) + ", " + number(f.width) + " × " + number(f.height);
}

bool parseFitText(std::string_view text, PictureFit& fit, std::string& why) {
    if (text == "crop") {
        fit.kind = PictureFit::Kind::Crop;
        return true;
    }
    if (text.substr(0, 3) != "pad" || (text.size() > 3 && text[3] != '=')) {
        why = "must be \"crop\", \"pad\" or \"pad=COLOUR\", not " + quoted(escapeControlCharacters(std::string(text)));
        return false;
    }
    fit.kind = PictureFit::Kind::Pad;
    fit.bars = {};
    if (text.size() <= 4) return text.size() == 3 || (why = "needs a colour after \"pad=\"", false);
    std::string colour(text.substr(4));
    std::transform(colour.begin(), colour.end(), colour.begin(), [](unsigned char c) { return std::tolower(c); });
    const struct {
        const char* name;
        FitColour colour;
    } named[] = {{"black", {0, 0, 0}}, {"white", {255, 255, 255}}, {"grey", {128, 128, 128}}, {"gray", {128, 128, 128}}};
    for (const auto& n : named) {
        if (colour == n.name) {
            fit.bars = n.colour;
            return true;
        }
    }
    if (!colour.empty() && colour[0] == '#') colour.erase(0, 1);
    if (colour.size() != 6 || colour.find_first_not_of("0123456789abcdef") != std::string::npos) {
        why = "has the colour " + quoted(escapeControlCharacters(std::string(text.substr(4)))) +
              "; a colour is #RRGGBB (six hexadecimal digits), black, white or grey";
        return false;
    }
    const auto channel = [&](int i) { return static_cast<std::uint8_t>(std::stoi(colour.substr(i * 2, 2), nullptr, 16)); };
    fit.bars = {channel(0), channel(1), channel(2)};
    return true;
}

bool readManifestText(std::string_view bytes, const std::string& name, const fs::path& base, Manifest& manifest,
                      std::vector<std::string>& errors) {
    const std::string text(bytes);
    if (const std::string why = notUtf8Text(text); !why.empty()) {
        errors.push_back(name + ": " + why);
        return false;
    }
    ManifestJson parsed;
    json::sax_parse(text, &parsed);
    if (parsed.tooDeep) {
        errors.push_back(name + ": lists and objects nested more than " + std::to_string(ManifestJson::kMaxNesting) +
                         " deep; a manifest needs three levels");
        return false;
    }
    if (parsed.failure) {
        const ManifestJson::Failure& f = *parsed.failure;
        errors.push_back(name + (f.id == 406 ? ": at " + jsonPosition(text, f.byte) + ": the number " + f.token +
                                                   " is too large for any field"
                                             : ": not valid JSON at " + jsonPosition(text, f.byte)));
        return false;
    }
    for (const std::string& duplicate : parsed.duplicateKeys) errors.push_back(name + ": " + duplicate);
    json& doc = parsed.root;
    if (!doc.is_object()) {
        errors.push_back(name + ": the manifest must be a JSON object");
        return false;
    }
    if (!readHeaderFields(doc, name, manifest, errors)) return false;
    if (!doc.contains("pictures") || !doc["pictures"].is_array()) {
        errors.push_back(name + ": \"pictures\" must be a list of sixteen entries {\"path\", \"comment\"}");
        return false;
    }
    // The count is of the list as written, so one bad entry is reported
    // alone and not again as a list that is one short.
    manifest.listedPictures = doc["pictures"].size();
    int index = 0;
    for (const json& entry : doc["pictures"]) {
        ++index;
        ManifestEntry read;
        if (readEntry(entry, name + ": picture " + std::to_string(index), base, read, errors))
            manifest.pictures.push_back(std::move(read));
    }
    return true;
}

bool readManifestFile(const fs::path& file, Manifest& manifest, std::vector<std::string>& errors) {
    const std::string name = display(file);
    const FileContent content = readWholeFile(file, kMaxProjectFileBytes);
    switch (content.error) {
        case FileError::None: break;
        case FileError::TooLarge: errors.push_back(name + ": too large for a manifest (more than 1 MB)"); return false;
        case FileError::CannotRead: errors.push_back(name + ": cannot read the manifest"); return false;
        default: errors.push_back(name + ": cannot read the manifest: " + content.reason); return false;
    }
    return readManifestText(std::string_view(reinterpret_cast<const char*>(content.bytes.data()), content.bytes.size()),
                            name, file.parent_path(), manifest, errors);
}

bool completeProject(const Manifest& manifest, Project& project, std::vector<std::string>& errors,
                     std::string_view noTitle) {
    const std::size_t before = errors.size();
    Project out;
    if (!manifest.title) {
        errors.emplace_back(noTitle);
    } else if (manifest.title->empty()) {
        errors.push_back("the title must not be empty");
    } else {
        checkedText("title", *manifest.title, kHeaderTextUnits, out.title, errors);
    }
    if (manifest.author) checkedText("author", *manifest.author, kHeaderTextUnits, out.author, errors);
    out.quality = manifest.quality.value_or(kDefaultQuality);
    if (out.quality < kMinQuality || out.quality > kMaxQuality) errors.push_back("the quality must be from 1 to 10");
    out.date = manifest.date;
    const std::size_t given = manifest.listedPictures.value_or(manifest.pictures.size());
    if (given != static_cast<std::size_t>(kSlotCount)) {
        // First: with a list far too long, the lines about its entries would hide it.
        errors.insert(errors.begin(),
                      "a pack needs exactly 16 pictures, one per slot in order; " + std::to_string(given) +
                          (given == 1 ? " was" : " were") + " given");
    }
    for (std::size_t i = 0; i < manifest.pictures.size(); ++i) {
        const ManifestEntry& entry = manifest.pictures[i];
        ProjectSlot slot = entry.slot;
        if (entry.comment) {
            std::u16string comment;
            if (checkedText("comment of " + slotName(slot, i), *entry.comment, kCommentUnits, comment, errors))
                slot.comment = std::move(comment);
        } else if (slot.kind == ProjectSlotKind::Picture) {
            slot.comment = commentFromFileName(utf8ToUtf16(slot.file.string()));
        }
        if (i < out.slots.size()) out.slots[i] = std::move(slot);
    }
    if (errors.size() != before) return false;
    project = std::move(out);
    return true;
}

std::string ProjectRead::message() const {
    std::string text;
    for (const std::string& e : errors) text += (text.empty() ? "" : "\n") + e;
    return text;
}

ProjectRead readProjectFile(const fs::path& file) {
    ProjectRead read;
    Manifest manifest;
    if (!readManifestFile(file, manifest, read.errors) || !read.errors.empty()) return read;
    Project project;
    if (completeProject(manifest, project, read.errors)) read.project = std::move(project);
    return read;
}

std::string projectFileText(const fs::path& file, const Project& project) {
    std::error_code ec;
    fs::path absolute = fs::absolute(file, ec);
    if (ec) absolute = file;
    const fs::path folder = absolute.lexically_normal().parent_path();
    using ordered = nlohmann::ordered_json;
    ordered doc{{"version", kProjectVersion}, {"title", utf16ToUtf8(project.title)},
                {"author", utf16ToUtf8(project.author)}};
    if (project.date) doc["date"] = dateText(*project.date);
    doc["quality"] = project.quality;
    ordered pictures = ordered::array();
    for (const ProjectSlot& slot : project.slots) {
        ordered entry;
        switch (slot.kind) {
            case ProjectSlotKind::Empty: break;
            case ProjectSlotKind::Picture: entry["path"] = writtenPath(folder, slot.file); break;
            case ProjectSlotKind::PackSlot:
                entry["pack"] = writtenPath(folder, slot.file);
                entry["slot"] = slot.packSlot + 1;
                break;
        }
        if (slot.kind != ProjectSlotKind::Empty && slot.comment) entry["comment"] = utf16ToUtf8(*slot.comment);
        if (slot.kind == ProjectSlotKind::Picture && slot.fit && slot.fit->kind != PictureFit::Kind::Exact)
            entry["fit"] = fitJson<ordered>(*slot.fit);
        pictures.push_back(std::move(entry));
    }
    doc["pictures"] = std::move(pictures);
    // Texts with control characters or unpaired halves are written as the
    // conversion left them: valid UTF-8 JSON every time.
    return doc.dump(2, ' ', false, ordered::error_handler_t::replace) + "\n";
}

FileError writeProjectFile(const fs::path& file, const Project& project, std::string* reason) {
    const std::string text = projectFileText(file, project);
    return replaceFileContent(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), reason);
}

FileKind fileKindByContent(std::span<const std::uint8_t> bytes) {
    constexpr std::uint8_t kPackStart[4] = {'T', 'O', 'V', 'I'};
    if (bytes.size() >= 4 && std::equal(kPackStart, kPackStart + 4, bytes.begin())) return FileKind::Pack;
    std::size_t i = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;  // a UTF-8 mark
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    return i < bytes.size() && bytes[i] == '{' ? FileKind::Project : FileKind::Unknown;
}

FileKind fileKindOf(const fs::path& file) {
    ReadFile read;
    if (read.open(file) != FileError::None) return FileKind::Unknown;
    // A project may open with a UTF-8 mark and some white space.
    std::vector<std::uint8_t> first(static_cast<std::size_t>(std::min<std::uint64_t>(read.size(), 64)));
    if (!read.readAt(0, first)) return FileKind::Unknown;
    return fileKindByContent(first);
}

}  // namespace pivora
