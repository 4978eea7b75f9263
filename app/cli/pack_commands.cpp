// pivora build | inspect | extract: packs on the command line.
//
// Every failure names the file and the reason, exits non-zero and writes or
// replaces nothing: an existing output survives, since the pack file takes its
// place only when it is complete.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "app/cli/commands.h"
#include "builder/build_job.h"
#include "codecs/picture_codec.h"
#include "core/text.h"
#include "pack/output_path.h"
#include "pack/pack_file.h"
#include "pack/pack_project.h"
#include "pack/pack_reader.h"
#include "platform/console.h"
#include "platform/file_systems.h"
#include "platform/files.h"
#include "project/pack_opening.h"
#include "project/project_file.h"
#include "project/project_loading.h"

namespace pivora::cli {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void printError(const std::string& text) { std::fprintf(stderr, "pivora: %s\n", text.c_str()); }

// A command's errors, each once, but at most the first kShownErrors of them
// and how many more there are: a manifest of half a million bad entries
// gives a screenful, not half a million lines.
void printErrors(const std::vector<std::string>& errors) {
    constexpr std::size_t kShownErrors = 20;
    for (std::size_t i = 0; i < std::min(errors.size(), kShownErrors); ++i) printError(errors[i]);
    if (errors.size() > kShownErrors) {
        const std::size_t more = errors.size() - kShownErrors;
        printError("... and " + std::to_string(more) + (more == 1 ? " more problem" : " more problems"));
    }
}

// A path in a message: control characters escaped (as \x1b), so that a
// file name cannot move the cursor, clear the screen or retitle the terminal.
std::string display(const fs::path& path) { return escapeControlCharacters(path.string()); }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// ---------------------------------------------------------------- build

struct BuildArguments {
    std::string output;
    std::string title;
    std::string author;
    int quality = kDefaultQuality;
    int threads = 0;
    std::string manifest;
    std::string fit;
    std::vector<std::string> pictures;
    CLI::Option* titleOption = nullptr;
    CLI::Option* authorOption = nullptr;
    CLI::Option* qualityOption = nullptr;
    CLI::Option* manifestOption = nullptr;
    CLI::Option* fitOption = nullptr;
};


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

// The empty slots of a project, named, or nothing: a pack has a picture in
// every slot.
std::string emptySlotsProblem(const Project& project) {
    std::vector<int> empty;
    for (int i = 0; i < kSlotCount; ++i)
        if (project.slots[slotIndex(i)].kind == ProjectSlotKind::Empty) empty.push_back(i + 1);
    if (empty.empty()) return {};
    std::string list;
    for (std::size_t k = 0; k < empty.size(); ++k) {
        list += (k == 0 ? "" : k + 1 == empty.size() ? " and " : ", ") + std::to_string(empty[k]);
    }
    return (empty.size() == 1 ? "slot " + list + " is empty" : "slots " + list + " are empty") +
           "; a pack needs a picture in every slot";
}

std::string pictureProblem(const std::string& name, const DecodedPicture& decoded) {
    if (decoded.error == PictureError::WrongSize) {
        return name + ": " + std::to_string(decoded.width) + " × " + std::to_string(decoded.height) +
               ", a picture must be " + std::to_string(kPictureWidth) + " × " + std::to_string(kPictureHeight);
    }
    return name + ": " + std::string(pictureErrorMessage(decoded.error));
}

// A slot's picture as the messages name it: its file, or its slot of a pack.
std::string sourceName(const ProjectSlot& slot) {
    return slot.kind == ProjectSlotKind::PackSlot
               ? "slot " + std::to_string(slot.packSlot + 1) + " of " + display(slot.file)
               : display(slot.file);
}

// The slots taken from packs go into `pack` with the pack's streams: each
// pack read once and checked as the window opens it, its slots decoded as a
// check and let go. False, with every problem in `errors`, when a pack is
// damaged or a slot cannot be taken; false with no error when `cancel` rose.
bool takePackSlots(const Project& project, PackProject& pack, int threads, const std::atomic<bool>& cancel,
                   std::vector<std::string>& errors) {
    std::map<fs::path, PackOpening> packs;
    for (const ProjectSlot& slot : project.slots) {
        if (slot.kind != ProjectSlotKind::PackSlot) continue;
        auto [at, added] = packs.try_emplace(slot.file);
        if (added) {
            at->second.slots.fill(false);
            at->second.threads = threads;
            at->second.cancel = &cancel;
            at->second.keepPictures = false;
        }
        at->second.slots[slotIndex(slot.packSlot)] = true;
    }
    const std::size_t before = errors.size();
    for (const auto& [path, opening] : packs) {
        const OpenedPack opened = openPackForEditing(path, opening);
        if (cancel.load()) return false;
        for (const std::string& problem : opened.problems)
            errors.push_back(display(path) + (opened.readable ? ": a damaged pack: " : ": ") + problem);
        if (!opened.whole()) continue;
        for (int i = 0; i < kSlotCount; ++i) {
            const ProjectSlot& slot = project.slots[slotIndex(i)];
            if (slot.kind != ProjectSlotKind::PackSlot || slot.file != path) continue;
            const OpenedSlot& from = opened.slots[slotIndex(slot.packSlot)];
            if (!from.opened) {
                errors.push_back(display(path) + ": " + from.problem);
                continue;
            }
            fillSlot(pack, i, Picture{}, slot.comment.value_or(from.comment), SlotOrigin{path, slot.packSlot},
                     from.kept);
        }
    }
    return errors.size() == before;
}

// Why the folder the pack `output` is to be written into cannot take it;
// empty when it can. Said before a single picture is read.
std::string outputFolderProblem(const fs::path& output) {
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (status.type() == fs::file_type::not_found) return "the folder " + display(folder) + " does not exist";
    // There, but of no use: a loop of links, a folder this user may not enter.
    if (ec) return "the folder " + display(folder) + " cannot be used: " + ec.message();
    if (!fs::is_directory(status)) return display(folder) + " is not a folder";
    // A link named as the output is followed, even when it names nothing yet:
    // the pack is made where the last of a few links leads.
    fs::path madeIn = folder, target = output;
    for (int links = 0; links < 8 && fs::is_symlink(fs::symlink_status(target, ec)); ++links) {
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) break;
        target = next.is_absolute() ? next : target.parent_path() / next;
        madeIn = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    }
    for (const fs::path& where : {folder, madeIn}) {
        if (isKernelFileSystem(where))
            return display(where) + " shows the system's state (as /proc and /sys do); no pack can be written there";
    }
    return {};
}

// True when a regular file stands at `path` (or where its links lead) that
// no one may write: its permissions give no write bit.
bool isReadOnlyFile(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    return !ec && fs::is_regular_file(status) && (status.permissions() & kWrite) == fs::perms::none;
}

int runBuildCommand(const BuildArguments& args) {
    std::vector<std::string> errors;
    Manifest request;
    if (args.manifestOption->count() > 0) {
        if (!args.pictures.empty()) {
            printError("give the pictures either on the command line or in the manifest, not both");
            return kExitFailure;
        }
        if (!readManifestFile(args.manifest, request, errors)) {
            printErrors(errors);
            return kExitFailure;
        }
    } else {
        for (const std::string& p : args.pictures) {
            const std::size_t slot = request.pictures.size() + 1;
            if (p.empty()) errors.push_back("picture " + std::to_string(slot) + ": the picture path is empty");
            request.pictures.push_back({ProjectSlot{ProjectSlotKind::Picture, p, -1, std::nullopt}, std::nullopt});
        }
    }
    // The command line has the last word over the manifest.
    if (args.titleOption->count() > 0) request.title = args.title;
    if (args.authorOption->count() > 0) request.author = args.author;
    if (args.qualityOption->count() > 0) request.quality = args.quality;
    // Pictures without a "fit" of their own take the command line's; without
    // either a picture must be of the pack's size.
    PictureFit commandFit;
    if (args.fitOption->count() > 0) {
        std::string why;
        if (!parseFitText(args.fit, commandFit, why)) errors.push_back("--fit " + why);
    }

    // Empty slots are named only in a manifest that is otherwise right: a
    // bad entry is not read, so the entries after it are not in their slots.
    Project project;
    const bool readWell = errors.empty();
    if (completeProject(request, project, errors, "a title is needed (--title, or \"title\" in the manifest)") &&
        readWell) {
        if (const std::string empty = emptySlotsProblem(project); !empty.empty()) errors.push_back(empty);
    }

    const fs::path output = pathWithPackExtension(fs::path(args.output));
    std::error_code ec;
    const std::string lastName = fs::path(args.output).filename().string();
    if (args.output.empty() || lastName.empty() || lastName == "." || lastName == ".." ||
        fs::is_directory(output, ec)) {
        errors.push_back(quoted(display(args.output)) + " names a folder, not a file for the pack");
    } else {
        std::string reason;
        if (const std::string problem = outputFolderProblem(output); !problem.empty()) {
            errors.push_back(display(output) + ": " + problem);
        } else if (checkReplacementTarget(output, LinkRule::Follow, &reason) != FileError::None) {
            // Before any picture is read: a name too long for the file
            // system, a link into a missing folder, ...
            errors.push_back(display(output) + ": the pack cannot be written there: " + reason);
        }
    }
    if (!errors.empty()) {
        printErrors(errors);
        return kExitFailure;
    }

    // A pack that nobody may write is replaced all the same (its folder lets
    // it be), but not without a word; the new one keeps its permissions.
    const bool readOnly = isReadOnlyFile(output);

    std::atomic<bool> cancel{false};
    raiseFlagOnInterrupt(cancel);

    // The pictures are decoded on the build's threads while the first ones
    // are already encoded; a bad picture still costs no file (the build then
    // makes none and tells of no step), and every bad one is named.
    std::vector<fs::path> paths;
    std::vector<std::string> names;
    std::vector<PictureFit> fits;
    for (const ProjectSlot& slot : project.slots) {
        paths.push_back(slot.file);
        names.push_back(sourceName(slot));
        // A slot of a pack is of the pack's size already.
        fits.push_back(slot.kind == ProjectSlotKind::Picture ? slot.fit.value_or(commandFit) : PictureFit{});
    }
    std::vector<std::string> pictureProblems(paths.size());  // each written by the thread that decodes it

    PackProject pack;
    resetPack(pack);
    setHeaderFields(pack, project.title, project.author, project.quality);
    pack.date = project.date;
    for (int i = 0; i < kSlotCount; ++i) {
        const ProjectSlot& slot = project.slots[slotIndex(i)];
        fillSlot(pack, i, Picture{}, slot.comment.value_or(std::u16string()));
    }
    // A slot of a pack at the build's quality is copied as it is; at another
    // its full-size stream is decoded when the build asks for the picture.
    if (!takePackSlots(project, pack, args.threads, cancel, errors)) {
        if (cancel.load()) {
            printError("the build was interrupted; " + display(output) + " was left as it was");
            return kExitInterrupted;
        }
        printErrors(errors);
        printError("nothing was written");
        return kExitFailure;
    }

    ProgressPrinter printer;
    BuildOptions options;
    options.cancelRequested = &cancel;
    options.threads = args.threads;
    options.progress = [&printer](const BuildStep& step) { printer.step(step); };
    options.loadPicture = [&](int slot, Picture& picture, Picture& spare) {
        const auto s = slotIndex(slot);
        if (fits[s].kind != PictureFit::Kind::Exact) {
            try {
                return fitPictureFile(paths[s], fits[s], &cancel, picture, pictureProblems[s]);
            } catch (const std::bad_alloc&) {
                return false;  // the message's own memory ran out: named as out of memory below
            }
        }
        DecodedPicture decoded;
        // Memory running out is this picture's failure, not the end of the program.
        try {
            const std::shared_ptr<const KeptStreams>& kept = pack.slots[s].kept;
            decoded = kept ? decodePictureBytes(kept->large, kPackPictureSize, &cancel)
                           : decodePictureFile(paths[s], kPackPictureSize, &cancel, &spare);
        } catch (const std::bad_alloc&) {
            decoded = DecodedPicture{};
            decoded.error = PictureError::OutOfMemory;
        }
        if (!decoded.ok()) {
            pictureProblems[s] = pictureProblem(names[s], decoded);
            return false;
        }
        picture = std::move(decoded.picture);
        return true;
    };
    // The largest files are decoded first, so that the last to come are
    // quick ones while the others are encoded.
    for (std::size_t s = 0; s < paths.size() && s < options.loadCost.size(); ++s) {
        std::error_code sizeError;
        const std::uintmax_t size = pack.slots[s].kept ? pack.slots[s].kept->large.size() : fs::file_size(paths[s], sizeError);
        options.loadCost[s] = sizeError ? 0 : static_cast<std::uint64_t>(size);
    }
    // A decoded picture fails to encode only when memory runs out; a pack
    // without some of its pictures is not written then.
    options.streamFailure = StreamFailure::NoFile;
    BuildResult result = runBuild(pack, output, options);
    finishPackFile(result, true);
    printer.finish();
    // A picture whose decoding the interrupt stopped is missing for it alone.
    const bool interrupted = cancel.load();
    if (interrupted && result.failure == BuildFailure::PictureMissing) result.failure = BuildFailure::None;
    if (result.failure == BuildFailure::PictureMissing) {
        for (std::size_t i = 0; i < pictureProblems.size(); ++i) {
            if (!result.pictureMissing[i]) continue;
            // Only memory running out for the message itself leaves it empty.
            DecodedPicture outOfMemory;
            outOfMemory.error = PictureError::OutOfMemory;
            printError(pictureProblems[i].empty() ? pictureProblem(names[i], outOfMemory) : pictureProblems[i]);
        }
        printError("nothing was written");
        return kExitFailure;
    }

    for (int i = 0; i < kSlotCount; ++i) {
        const auto s = static_cast<std::size_t>(i);
        if (result.largeFailed[s] || result.smallFailed[s]) {
            printError("picture " + std::to_string(i + 1) + " (" + names[s] + ") could not be encoded " +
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
    if (readOnly) {
        printError("note: " + display(output) +
                   " was read-only; the new pack took its place and is read-only as that one was");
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

// The reader takes a missing stream (a slot whose encoding failed when the
// pack was built) for a note, not a fault. A pack without a single full-size
// picture, though, holds nothing to show, whatever its tables say: inspect
// calls it incomplete and extract refuses it.
void requireAFullSizePicture(PackCheck& check) {
    const auto has = [](const std::array<StreamCheck, kSlotCount>& streams) {
        return std::any_of(streams.begin(), streams.end(), [](const StreamCheck& s) { return s.length > 0; });
    };
    if (has(check.large)) return;
    check.problems.push_back(has(check.small) ? "no slot has its full-size picture; the pack holds reduced ones only"
                                              : "the pack holds no pictures: every stream is missing");
    check.complete = false;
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
    requireAFullSizePicture(check);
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
    const json out{{"file", path.string()},  // JSON escapes control characters itself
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
    std::printf("%s\n", display(path).c_str());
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
        // Only what is not there is made; a folder that cannot be looked at
        // (a name too long, a loop of links, no right to enter) is no folder
        // of ours to remove.
        const auto missing = [](const fs::path& p) {
            std::error_code ec;
            return fs::symlink_status(p, ec).type() == fs::file_type::not_found;
        };
        for (fs::path p = folder; !p.empty() && missing(p); p = p.parent_path()) {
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

enum class CopyOutcome { Copied, ReadFailed, WriteFailed, Interrupted };

// Copies one stream into its file a piece at a time, so that a stream of any
// length costs no more memory than one piece; `stop` is looked at before
// every piece.
CopyOutcome copyStream(const ReadFile& pack, const StreamCheck& stream, ReplacementFile& out,
                       std::vector<std::uint8_t>& piece, const std::atomic<bool>& stop) {
    for (std::uint64_t done = 0; done < stream.length;) {
        if (stop.load()) return CopyOutcome::Interrupted;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), stream.length - done));
        const std::span<std::uint8_t> bytes(piece.data(), n);
        if (!pack.readAt(stream.offset + done, bytes)) return CopyOutcome::ReadFailed;
        if (!out.write(bytes)) return CopyOutcome::WriteFailed;
        done += n;
    }
    return out.finishWriting() == FileError::None ? CopyOutcome::Copied : CopyOutcome::WriteFailed;
}

int runExtractCommand(const std::string& packPath, const std::string& folderText) {
    ReadFile file;
    PackCheck check;
    if (!openPack(packPath, file, check)) return kExitFailure;
    // From here on an interrupt, a termination request or a hang-up stops the
    // work between two pieces, and every temporary file and folder made goes
    // with it, also where the file system has no unnamed files. The handler
    // holds the flag for the rest of the process.
    static std::atomic<bool> interrupted{false};
    interrupted = false;
    raiseFlagOnInterrupt(interrupted);
    if (!check.complete) {
        printError(display(packPath) + ": a damaged pack; nothing was extracted");
        for (const std::string& p : check.problems) printError("  " + p);
        return kExitFailure;
    }
    const fs::path folder = folderText;
    MadeFolders made(folder);
    // Every look at the folder takes an error code: a name too long, a loop
    // of links or a folder this user may not enter is a message, not an
    // exception.
    std::error_code madeError, lookError;
    fs::create_directories(folder, madeError);
    if (!fs::is_directory(folder, lookError)) {
        const std::error_code& ec = madeError ? madeError : lookError;
        printError(display(folder) + ": cannot make the folder" + (ec ? ": " + ec.message() : std::string()) +
                   "; nothing was extracted");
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
            const CopyOutcome outcome = entry.file->create(entry.path, LinkRule::Replace) != FileError::None
                                            ? CopyOutcome::WriteFailed
                                            : copyStream(file, stream, *entry.file, piece, interrupted);
            if (outcome == CopyOutcome::Interrupted) {
                printError("the extraction was interrupted; nothing was extracted");
                return kExitInterrupted;
            }
            if (outcome != CopyOutcome::Copied) {
                printError(outcome == CopyOutcome::ReadFailed
                               ? display(packPath) + ": cannot read the stream for " + display(entry.path.filename())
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
    std::printf("%s: %d streams extracted into %s\n", display(packPath).c_str(), written, display(folder).c_str());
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
                      "is followed: the file it names is replaced, or made when it does not exist yet. A read-only "
                      "pack there is replaced too, with a note")
        ->required()
        ->check(nonEmptyPath("pack"));
    args->titleOption = build->add_option("--title", args->title, "the pack's title, 1 to 32 UTF-16 units");
    args->authorOption = build->add_option("--author", args->author, "the author's name, at most 32 UTF-16 units");
    args->qualityOption = build->add_option("--quality", args->quality, "JPEG quality step, 1 to 10 (default 7)")
                              ->transform(decimalNumber())
                              ->check(CLI::Range(1, 10));
    build->add_option("--threads", args->threads, "threads for decoding and encoding (default: one per core)")
        ->transform(decimalNumber())
        ->check(CLI::Range(0, 256));
    args->manifestOption = build->add_option(
        "--manifest", args->manifest,
        "a JSON file {\"title\", \"author\", \"quality\", \"date\", \"pictures\": [{\"path\", \"comment\"}, ...16]}; "
        "paths are relative to the manifest's folder; an entry null is an empty slot, {\"pack\", \"slot\"} a slot of "
        "a pack built earlier (its streams copied when the quality is the same)")
        ->check(nonEmptyPath("manifest"));
    args->fitOption = build->add_option(
        "--fit", args->fit,
        "pictures of any size and of more formats (also WebP, TIFF, HEIF), upright as the camera says and in sRGB: "
        "\"crop\" takes the largest centred 16:9 frame, \"pad[=COLOUR]\" the whole picture between bars (black, "
        "white, grey or #RRGGBB; black unless given). A manifest's picture may have a \"fit\" of its own: \"crop\", "
        "\"pad\" or a frame {\"x\", \"y\", \"width\", \"height\"} in pixels. Without it a picture must be " +
            std::to_string(kPictureWidth) + " x " + std::to_string(kPictureHeight));
    build->add_option("pictures", args->pictures, "sixteen picture files, slot 1 to 16");
    commands.push_back({build, [args] { return runBuildCommand(*args); }});

    auto inspectPath = std::make_shared<std::string>();
    auto inspectJson = std::make_shared<bool>(false);
    CLI::App* inspect = app.add_subcommand(
        "inspect", "Show what a pack file holds and whether it is complete (exit code 1 when it is not)");
    inspect->add_option("pack", *inspectPath, "the pack file")->required()->check(nonEmptyPath("pack"));
    inspect->add_flag("--json", *inspectJson, "print JSON");
    commands.push_back({inspect, [inspectPath, inspectJson] { return runInspectCommand(*inspectPath, *inspectJson); }});

    auto extractPath = std::make_shared<std::string>();
    auto extractFolder = std::make_shared<std::string>();
    CLI::App* extract = app.add_subcommand(
        "extract",
        "Write the 32 JPEG streams of a pack as files slot01-small.jpg, slot01-large.jpg, ...; they take their "
        "names only once all are written, so a failed read or write leaves the folder as it was. A symbolic link "
        "standing under one of those names is replaced by the file, never followed");
    extract->add_option("pack", *extractPath, "the pack file")->required()->check(nonEmptyPath("pack"));
    extract->add_option("-d,--directory", *extractFolder, "the folder to write into (made when missing)")
        ->required()
        ->check(nonEmptyPath("folder"));
    commands.push_back(
        {extract, [extractPath, extractFolder] { return runExtractCommand(*extractPath, *extractFolder); }});
}

}  // namespace pivora::cli
