// pivora build | inspect | extract: packs on the command line.
//
// Every failure names the file and the reason, exits non-zero and writes or
// replaces nothing: an existing output survives, since the pack file takes its
// place only when it is complete.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "app/cli/commands.h"
#include "app/cli/manifest.h"
#include "builder/build_job.h"
#include "codecs/picture_codec.h"
#include "core/text.h"
#include "pack/output_path.h"
#include "pack/pack_file.h"
#include "pack/pack_project.h"
#include "pack/pack_reader.h"
#include "platform/console.h"
#include "platform/files.h"

namespace pivora::cli {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void printError(const std::string& text) { std::fprintf(stderr, "pivora: %s\n", text.c_str()); }

std::string display(const fs::path& path) { return path.string(); }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// ---------------------------------------------------------------- build

struct BuildArguments {
    std::string output;
    std::string title;
    std::string author;
    int quality = kDefaultQuality;
    int threads = 0;
    std::string manifest;
    std::vector<std::string> pictures;
    CLI::Option* titleOption = nullptr;
    CLI::Option* authorOption = nullptr;
    CLI::Option* qualityOption = nullptr;
    CLI::Option* manifestOption = nullptr;
};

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

// False when the manifest as a whole cannot be read (no file, no JSON, no
// list of pictures); its errors then say all there is to say. A bad field or
// entry adds its error and the rest is still read.
bool readManifest(const fs::path& file, BuildRequest& request, std::vector<std::string>& errors) {
    const std::string name = display(file);
    constexpr std::uint64_t kMaxManifestBytes = 1 << 20;
    const FileContent content = readWholeFile(file, kMaxManifestBytes);
    switch (content.error) {
    case FileError::None: break;
    case FileError::TooLarge: errors.push_back(name + ": too large for a manifest (more than 1 MB)"); return false;
    case FileError::CannotRead: errors.push_back(name + ": cannot read the manifest"); return false;
    default: errors.push_back(name + ": cannot read the manifest: " + content.reason); return false;
    }
    return readManifestText(std::string_view(reinterpret_cast<const char*>(content.bytes.data()), content.bytes.size()),
                            name, file.parent_path(), request, errors);
}

}  // namespace

bool readManifestText(std::string_view bytes, const std::string& name, const fs::path& base, BuildRequest& request,
                      std::vector<std::string>& errors) {
    const std::string text(bytes);
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        errors.push_back(name + ": not valid JSON at " + jsonPosition(text, e.byte));
        return false;
    } catch (const json::exception&) {
        errors.push_back(name + ": not valid JSON");
        return false;
    }
    if (!doc.is_object()) {
        errors.push_back(name + ": the manifest must be a JSON object");
        return false;
    }
    auto stringField = [&](const char* key, std::optional<std::string>& out) {
        if (!doc.contains(key)) return;
        if (!doc[key].is_string()) {
            errors.push_back(name + ": " + quoted(key) + " must be a text");
            return;
        }
        out = doc[key].get<std::string>();
    };
    stringField("title", request.title);
    stringField("author", request.author);
    if (doc.contains("quality")) {
        if (!doc["quality"].is_number_integer()) {
            errors.push_back(name + ": \"quality\" must be a whole number from 1 to 10");
        } else {
            request.quality = static_cast<int>(std::clamp<std::int64_t>(doc["quality"].get<std::int64_t>(), -1, 11));
        }
    }
    if (!doc.contains("pictures") || !doc["pictures"].is_array()) {
        errors.push_back(name + ": \"pictures\" must be a list of sixteen entries {\"path\", \"comment\"}");
        return false;
    }
    // The count is of the list as written, so one bad entry is reported
    // alone and not again as a list that is one short.
    request.listedPictures = doc["pictures"].size();
    int index = 0;
    for (const json& entry : doc["pictures"]) {
        ++index;
        const std::string where = name + ": picture " + std::to_string(index);
        if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string()) {
            errors.push_back(where + " needs a \"path\" text");
            continue;
        }
        const std::string pathText = entry["path"].get<std::string>();
        // The operating system would read the name only up to a zero.
        if (pathText.find('\0') != std::string::npos) {
            errors.push_back(where + ": the path " + echoed(utf8ToUtf16(pathText)) +
                             " holds a zero character (U+0000), which no file name can");
            continue;
        }
        PictureEntry picture;
        const fs::path path = pathText;
        picture.path = path.is_absolute() ? path : base / path;
        if (entry.contains("comment")) {
            if (!entry["comment"].is_string()) {
                errors.push_back(where + ": \"comment\" must be a text");
                continue;
            }
            picture.comment = entry["comment"].get<std::string>();
        }
        request.pictures.push_back(std::move(picture));
    }
    return true;
}

namespace {

std::string stepText(const BuildStep& step) {
    const std::string slot = std::to_string(step.slot + 1);  // pictures are counted 1 to 16, as slots are
    switch (step.kind) {
        case BuildStepKind::EncodeLarge: return "encoding full-size picture " + slot;
        case BuildStepKind::EncodeSmall: return "encoding reduced picture " + slot;
        case BuildStepKind::SaveHeader: return "writing the header";
        case BuildStepKind::SaveSmall: return "writing reduced picture " + slot;
        case BuildStepKind::SaveLarge: return "writing full-size picture " + slot;
    }
    return {};
}

// Progress on standard error: a bar redrawn in place on a terminal, one line
// per step otherwise (a log, a pipe).
class ProgressPrinter {
public:
    ProgressPrinter() : terminal_(stderrIsTerminal()), width_(terminal_ ? terminalWidth() : 80) {}

    void step(const BuildStep& step) {
        const std::string counter = std::to_string(step.number) + "/" + std::to_string(kBuildStepCount);
        if (!terminal_) {
            std::fprintf(stderr, "step %s: %s\n", counter.c_str(), stepText(step).c_str());
            return;
        }
        const int barWidth = std::clamp(width_ - 48, 10, 40);
        const int done = barWidth * step.number / kBuildStepCount;
        std::string line = "[" + std::string(static_cast<std::size_t>(done), '#') +
                           std::string(static_cast<std::size_t>(barWidth - done), ' ') + "] " + counter + " " +
                           stepText(step);
        line.resize(static_cast<std::size_t>(std::max(width_ - 1, 1)), ' ');
        std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }

    void finish() {
        if (drawn_) std::fprintf(stderr, "\n");
        drawn_ = false;
    }

private:
    bool terminal_;
    int width_;
    bool drawn_ = false;
};

std::string pictureProblem(const fs::path& path, const DecodedPicture& decoded) {
    if (decoded.error == PictureError::WrongSize) {
        return display(path) + ": " + std::to_string(decoded.width) + " × " + std::to_string(decoded.height) +
               ", a picture must be " + std::to_string(kPictureWidth) + " × " + std::to_string(kPictureHeight);
    }
    return display(path) + ": " + std::string(pictureErrorMessage(decoded.error));
}

int runBuildCommand(const BuildArguments& args) {
    std::vector<std::string> errors;
    BuildRequest request;
    if (args.manifestOption->count() > 0) {
        if (!args.pictures.empty()) {
            printError("give the pictures either on the command line or in the manifest, not both");
            return kExitFailure;
        }
        if (!readManifest(args.manifest, request, errors)) {
            for (const std::string& e : errors) printError(e);
            return kExitFailure;
        }
    } else {
        for (const std::string& p : args.pictures) request.pictures.push_back({p, std::nullopt});
    }
    // The command line has the last word over the manifest.
    if (args.titleOption->count() > 0) request.title = args.title;
    if (args.authorOption->count() > 0) request.author = args.author;
    if (args.qualityOption->count() > 0) request.quality = args.quality;

    std::u16string title, author;
    if (!request.title) {
        errors.push_back("a title is needed (--title, or \"title\" in the manifest)");
    } else if (request.title->empty()) {
        errors.push_back("the title must not be empty");
    } else {
        checkedText("title", *request.title, kHeaderTextUnits, title, errors);
    }
    if (request.author) checkedText("author", *request.author, kHeaderTextUnits, author, errors);
    const int quality = request.quality.value_or(kDefaultQuality);
    if (quality < kMinQuality || quality > kMaxQuality) errors.push_back("the quality must be from 1 to 10");
    const std::size_t given = request.listedPictures.value_or(request.pictures.size());
    if (given != static_cast<std::size_t>(kSlotCount)) {
        errors.push_back("a pack needs exactly 16 pictures, one per slot in order; " + std::to_string(given) +
                         (given == 1 ? " was" : " were") + " given");
    }
    std::vector<std::u16string> comments;
    for (const PictureEntry& picture : request.pictures) {
        std::u16string comment;
        if (picture.comment) {
            checkedText("comment of " + display(picture.path), *picture.comment, kCommentUnits, comment, errors);
        } else {
            comment = commentFromFileName(utf8ToUtf16(picture.path.string()));
        }
        comments.push_back(std::move(comment));
    }

    const fs::path output = pathWithPackExtension(fs::path(args.output));
    std::error_code ec;
    const std::string lastName = fs::path(args.output).filename().string();
    if (args.output.empty() || lastName.empty() || lastName == "." || lastName == ".." ||
        fs::is_directory(output, ec)) {
        errors.push_back(quoted(args.output) + " names a folder, not a file for the pack");
    } else {
        const fs::path folder = output.parent_path();
        std::string reason;
        if (!folder.empty() && !fs::is_directory(folder, ec)) {
            errors.push_back(display(output) + ": the folder " + display(folder) + " does not exist");
        } else if (checkReplacementTarget(output, LinkRule::Follow, &reason) != FileError::None) {
            // Before any picture is read: a name too long for the file
            // system, a link into a missing folder, ...
            errors.push_back(display(output) + ": the pack cannot be written there: " + reason);
        }
    }
    if (!errors.empty()) {
        for (const std::string& e : errors) printError(e);
        return kExitFailure;
    }

    std::atomic<bool> cancel{false};
    raiseFlagOnInterrupt(cancel);

    // The pictures are decoded on the build's threads while the first ones
    // are already encoded; a bad picture still costs no file (the build then
    // makes none and tells of no step), and every bad one is named.
    std::vector<fs::path> paths;
    for (const PictureEntry& picture : request.pictures) paths.push_back(picture.path);
    std::vector<std::string> pictureProblems(paths.size());  // each written by the thread that decodes it

    PackProject pack;
    resetPack(pack);
    setHeaderFields(pack, title, author, quality);
    for (int i = 0; i < kSlotCount; ++i) {
        const auto s = static_cast<std::size_t>(i);
        fillSlot(pack, i, Picture{}, std::move(comments[s]));
    }

    ProgressPrinter printer;
    BuildOptions options;
    options.cancelRequested = &cancel;
    options.threads = args.threads;
    options.progress = [&printer](const BuildStep& step) { printer.step(step); };
    options.loadPicture = [&](int slot, Picture& picture) {
        const auto s = static_cast<std::size_t>(slot);
        DecodedPicture decoded;
        // Memory running out is this picture's failure, not the end of the program.
        try {
            decoded = decodePictureFile(paths[s], kPackPictureSize);
        } catch (const std::bad_alloc&) {
            decoded = DecodedPicture{};
            decoded.error = PictureError::OutOfMemory;
        }
        if (!decoded.ok()) {
            pictureProblems[s] = pictureProblem(paths[s], decoded);
            return false;
        }
        picture = std::move(decoded.picture);
        return true;
    };
    // The largest files are decoded first, so that the last to come are
    // quick ones while the others are encoded.
    for (std::size_t s = 0; s < paths.size() && s < options.loadCost.size(); ++s) {
        std::error_code sizeError;
        const std::uintmax_t size = fs::file_size(paths[s], sizeError);
        options.loadCost[s] = sizeError ? 0 : static_cast<std::uint64_t>(size);
    }
    // A decoded picture fails to encode only when memory runs out; a pack
    // without some of its pictures is not written then.
    options.streamFailure = StreamFailure::NoFile;
    BuildResult result = runBuild(pack, output, options);
    finishPackFile(result, true);
    printer.finish();
    if (result.failure == BuildFailure::PictureMissing) {
        for (std::size_t i = 0; i < pictureProblems.size(); ++i) {
            if (!result.pictureMissing[i]) continue;
            // Only memory running out for the message itself leaves it empty.
            DecodedPicture outOfMemory;
            outOfMemory.error = PictureError::OutOfMemory;
            printError(pictureProblems[i].empty() ? pictureProblem(paths[i], outOfMemory) : pictureProblems[i]);
        }
        printError("nothing was written");
        return kExitFailure;
    }

    for (int i = 0; i < kSlotCount; ++i) {
        const auto s = static_cast<std::size_t>(i);
        if (result.largeFailed[s] || result.smallFailed[s]) {
            printError("picture " + std::to_string(i + 1) + " (" + display(paths[s]) + ") could not be encoded " +
                       (result.largeFailed[s] && result.smallFailed[s] ? "at either size"
                        : result.largeFailed[s]                        ? "at full size"
                                                                       : "at reduced size") +
                       ": not enough memory");
        }
    }
    if (result.failure != BuildFailure::None) {
        std::string text = display(output) + ": " + std::string(buildFailureMessage(result.failure));
        if (!result.failureReason.empty()) text += ": " + result.failureReason;
        printError(text);
        return kExitFailure;
    }
    if (!result.fileWritten) {
        printError("the build was interrupted; " + display(output) + " was left as it was");
        return kExitInterrupted;
    }
    std::uint64_t bytes = 0;
    for (const EncodedSizes& s : result.sizes) bytes += std::uint64_t{s.smallSize} + s.largeSize;
    std::printf("%s: pack written (%llu bytes)\n", display(output).c_str(),
                static_cast<unsigned long long>(bytes + kHeaderBlockSize));
    return 0;
}

// ---------------------------------------------------------------- inspect, extract

PackSource fileSource(const ReadFile& file) {
    PackSource source;
    source.size = file.size();
    source.readAt = [&file](std::uint64_t offset, std::span<std::uint8_t> out) { return file.readAt(offset, out); };
    return source;
}

// Opens and checks a pack; prints the error and gives false when it is no pack.
bool openPack(const fs::path& path, ReadFile& file, PackCheck& check) {
    if (file.open(path) != FileError::None) {
        printError(display(path) + ": cannot open: " + file.reason());
        return false;
    }
    const PackReadError error = checkPack(fileSource(file), check);
    if (error != PackReadError::None) {
        printError(display(path) + ": " + std::string(packReadErrorMessage(error)));
        return false;
    }
    return true;
}

std::string text8(std::u16string_view stored) { return utf16ToUtf8(withoutPadding(stored)); }
std::string title8(std::u16string_view stored) { return utf16ToUtf8(storedTitle(stored)); }

std::string dateText(const LocalDate& d) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

std::string frameName(int marker) { return marker == 0 ? "" : "SOF" + std::to_string(marker - 0xC0); }

json streamJson(const StreamCheck& s) {
    json j{{"offset", s.offset}, {"length", s.length}};
    if (s.frameMarker != 0) {
        j["frame"] = frameName(s.frameMarker);
        j["width"] = s.width;
        j["height"] = s.height;
    }
    j["problem"] =
        s.problem == StreamProblem::None ? json(nullptr) : json(std::string(streamProblemMessage(s.problem)));
    return j;
}

void printInspectionJson(const fs::path& path, const PackCheck& check) {
    const PackHeader& h = check.header;
    json slots = json::array();
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        slots.push_back({{"slot", i + 1},
                         {"comment", text8(h.comments[i])},
                         {"small", streamJson(check.small[i])},
                         {"large", streamJson(check.large[i])}});
    }
    json smallSizes = json::array(), largeSizes = json::array();
    for (const EncodedSizes& s : h.sizes) {
        smallSizes.push_back(s.smallSize);
        largeSizes.push_back(s.largeSize);
    }
    const json out{{"file", display(path)},
                   {"date", dateText(h.date)},
                   {"title", title8(h.title)},
                   {"author", text8(h.author)},
                   {"packageType", text8(h.packageType)},
                   {"textsTrimmed", "texts are shown without the spaces that pad them to their field's length; a "
                                    "title of nothing but spaces is shown whole"},
                   {"smallSizes", smallSizes},
                   {"largeSizes", largeSizes},
                   {"slots", slots},
                   {"fileSize", check.fileSize},
                   {"expectedSize", check.expectedSize},
                   {"complete", check.complete},
                   {"problems", check.problems},
                   {"notes", check.notes}};
    std::printf("%s\n", out.dump(2, ' ', false, json::error_handler_t::replace).c_str());
}

void printInspectionText(const fs::path& path, const PackCheck& check) {
    const PackHeader& h = check.header;
    // Texts from the file, for the terminal: an escape sequence in a title
    // must not reach it as one.
    std::printf("%s\n", escapeControlCharacters(display(path)).c_str());
    std::printf("  date:          %s\n", dateText(h.date).c_str());
    std::printf("  title:         %s\n", escapeControlCharacters(title8(h.title)).c_str());
    std::printf("  author:        %s\n", escapeControlCharacters(text8(h.author)).c_str());
    std::printf("  package type:  %s\n", escapeControlCharacters(text8(h.packageType)).c_str());
    std::printf("  (texts are shown without the spaces that pad them to their field's length, a title of nothing "
                "but spaces whole; control characters as \\x1b)\n");
    std::printf("  slot  reduced bytes  full-size bytes  comment\n");
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        std::printf("  %4zu  %13u  %15u  %s\n", i + 1, h.sizes[i].smallSize, h.sizes[i].largeSize,
                    escapeControlCharacters(text8(h.comments[i])).c_str());
    }
    std::printf("  file length:   %llu bytes (the header and tables call for %llu)\n",
                static_cast<unsigned long long>(check.fileSize), static_cast<unsigned long long>(check.expectedSize));
    std::printf("  complete:      %s\n", check.complete ? "yes" : "no");
    for (const std::string& p : check.problems) std::printf("  problem: %s\n", p.c_str());
    for (const std::string& n : check.notes) std::printf("  note: %s\n", n.c_str());
}

int runInspectCommand(const std::string& packPath, bool asJson) {
    ReadFile file;
    PackCheck check;
    if (!openPack(packPath, file, check)) return kExitFailure;
    if (asJson) {
        printInspectionJson(packPath, check);
    } else {
        printInspectionText(packPath, check);
    }
    return check.complete ? 0 : kExitFailure;
}

std::string streamFileName(int slot, bool small) {
    char name[32];
    std::snprintf(name, sizeof name, "slot%02d-%s.jpg", slot + 1, small ? "small" : "large");
    return name;
}

// Folders that extracting made, removed again (when still empty) unless the
// extraction succeeded.
class MadeFolders {
public:
    explicit MadeFolders(const fs::path& folder) {
        std::error_code ec;
        for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
            made_.push_back(p);
            if (p == p.parent_path()) break;
        }
    }
    ~MadeFolders() {
        std::error_code ec;
        for (const fs::path& p : made_) fs::remove(p, ec);  // deepest first; a folder that holds anything stays
    }
    void keep() { made_.clear(); }

private:
    std::vector<fs::path> made_;
};

// Copies one stream into its file a piece at a time, so that a stream of any
// length costs no more memory than one piece.
bool copyStream(const ReadFile& pack, const StreamCheck& stream, ReplacementFile& out,
                std::vector<std::uint8_t>& piece, bool& readFailed) {
    for (std::uint64_t done = 0; done < stream.length;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), stream.length - done));
        const std::span<std::uint8_t> bytes(piece.data(), n);
        if (!pack.readAt(stream.offset + done, bytes)) {
            readFailed = true;
            return false;
        }
        if (!out.write(bytes)) return false;
        done += n;
    }
    return out.finishWriting() == FileError::None;
}

int runExtractCommand(const std::string& packPath, const std::string& folderText) {
    ReadFile file;
    PackCheck check;
    if (!openPack(packPath, file, check)) return kExitFailure;
    if (!check.complete) {
        printError(packPath + ": a damaged pack; nothing was extracted");
        for (const std::string& p : check.problems) printError("  " + p);
        return kExitFailure;
    }
    const fs::path folder = folderText;
    MadeFolders made(folder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder)) {
        printError(display(folder) + ": cannot make the folder" + (ec ? ": " + ec.message() : std::string()));
        return kExitFailure;
    }
    struct Extracted {
        fs::path path;
        std::unique_ptr<ReplacementFile> file;
    };
    std::vector<Extracted> extracted;
    for (int i = 0; i < kSlotCount; ++i) {
        const auto s = static_cast<std::size_t>(i);
        for (const bool small : {true, false}) {
            const StreamCheck& stream = small ? check.small[s] : check.large[s];
            const std::string name = streamFileName(i, small);
            if (stream.length == 0) {
                printError("note: slot " + std::to_string(i + 1) + " has no " + (small ? "reduced" : "full-size") +
                           " stream; " + name + " was not written");
                continue;
            }
            // A name already taken by a folder or a pipe stops everything
            // before a byte is written; a link there is replaced, never
            // followed, so nothing outside the folder is written.
            std::string reason;
            if (checkReplacementTarget(folder / name, LinkRule::Replace, &reason) != FileError::None) {
                printError(display(folder / name) + ": cannot write: " + reason + "; nothing was extracted");
                return kExitFailure;
            }
            extracted.push_back({folder / name, nullptr});
        }
    }
    // Every stream goes into its temporary file first; the files take their
    // names only when all of them are complete, so a failure half-way leaves
    // the folder as it was.
    std::vector<std::uint8_t> piece(std::size_t{1} << 20);
    std::size_t next = 0;
    for (int i = 0; i < kSlotCount; ++i) {
        const auto s = static_cast<std::size_t>(i);
        for (const bool small : {true, false}) {
            const StreamCheck& stream = small ? check.small[s] : check.large[s];
            if (stream.length == 0) continue;
            Extracted& entry = extracted[next++];
            entry.file = std::make_unique<ReplacementFile>();
            bool readFailed = false;
            if (entry.file->create(entry.path, LinkRule::Replace) != FileError::None ||
                !copyStream(file, stream, *entry.file, piece, readFailed)) {
                printError(readFailed ? packPath + ": cannot read the stream for " + entry.path.filename().string()
                                      : display(entry.path) + ": cannot write: " + entry.file->reason());
                printError("nothing was extracted");
                return kExitFailure;
            }
        }
    }
    int written = 0;
    for (Extracted& entry : extracted) {
        const bool wasLink = isSymbolicLink(entry.path);
        if (entry.file->commit() != FileError::None) {
            printError(display(entry.path) + ": cannot write: " + entry.file->reason());
            if (written > 0) printError(std::to_string(written) + " of the streams were extracted before it");
            if (written > 0) made.keep();
            return kExitFailure;
        }
        ++written;
        if (wasLink) {
            printError("note: " + display(entry.path) +
                       " was a symbolic link; the extracted file took its place and the file it named was left alone");
        }
    }
    made.keep();
    std::printf("%s: %d streams extracted into %s\n", packPath.c_str(), written, display(folder).c_str());
    return 0;
}

}  // namespace

void addPackCommands(CLI::App& app, std::vector<Command>& commands) {
    auto args = std::make_shared<BuildArguments>();
    CLI::App* build = app.add_subcommand(
        "build",
        "Build a pack file from sixteen " + std::to_string(kPictureWidth) + " x " + std::to_string(kPictureHeight) +
            " pictures (BMP, PNG or JPEG), given in slot order or in a manifest");
    build->add_option("-o,--output", args->output,
                      "the pack file; \".tovi\" is added unless the name ends in it. A symbolic link of that name "
                      "is followed: the file it names is replaced, or made when it does not exist yet")
        ->required();
    args->titleOption = build->add_option("--title", args->title, "the pack's title, 1 to 32 UTF-16 units");
    args->authorOption = build->add_option("--author", args->author, "the author's name, at most 32 UTF-16 units");
    args->qualityOption = build->add_option("--quality", args->quality, "JPEG quality step, 1 to 10 (default 7)")
                              ->check(CLI::Range(1, 10));
    build->add_option("--threads", args->threads, "threads for decoding and encoding (default: one per core)")
        ->check(CLI::Range(0, 256));
    args->manifestOption = build->add_option(
        "--manifest", args->manifest,
        "a JSON file {\"title\", \"author\", \"quality\", \"pictures\": [{\"path\", \"comment\"}, ...16]}; paths "
        "are relative to the manifest's folder");
    build->add_option("pictures", args->pictures, "sixteen picture files, slot 1 to 16");
    commands.push_back({build, [args] { return runBuildCommand(*args); }});

    auto inspectPath = std::make_shared<std::string>();
    auto inspectJson = std::make_shared<bool>(false);
    CLI::App* inspect = app.add_subcommand(
        "inspect", "Show what a pack file holds and whether it is complete (exit code 1 when it is not)");
    inspect->add_option("pack", *inspectPath, "the pack file")->required();
    inspect->add_flag("--json", *inspectJson, "print JSON");
    commands.push_back({inspect, [inspectPath, inspectJson] { return runInspectCommand(*inspectPath, *inspectJson); }});

    auto extractPath = std::make_shared<std::string>();
    auto extractFolder = std::make_shared<std::string>();
    CLI::App* extract = app.add_subcommand(
        "extract",
        "Write the 32 JPEG streams of a pack as files slot01-small.jpg, slot01-large.jpg, ...; they take their "
        "names only once all are written, so a failed read or write leaves the folder as it was. A symbolic link "
        "standing under one of those names is replaced by the file, never followed");
    extract->add_option("pack", *extractPath, "the pack file")->required();
    extract->add_option("-d,--directory", *extractFolder, "the folder to write into (made when missing)")->required();
    commands.push_back(
        {extract, [extractPath, extractFolder] { return runExtractCommand(*extractPath, *extractFolder); }});
}

}  // namespace pivora::cli
