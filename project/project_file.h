#pragma once
// A project file: the JSON that `pivora build --manifest` reads and the
// window saves and opens, so a saved project builds from a terminal as it is.
//
//   {"version": 1, "title": "Coasts", "author": "Ann", "date": "2026-12-31", "quality": 7,
//    "pictures": [{"path": "cliffs.png", "comment": "Cliffs"},
//                 null,
//                 {"pack": "/packs/old.tovi", "slot": 3, "comment": "Harbour"},
//                 {"path": "dunes.jpg", "fit": {"x": 400, "y": 250, "width": 3200, "height": 1800}}, ...]}
//
// Sixteen entries, one per slot in order: a picture file, an empty slot
// (null), or slot N (1..16) of a pack built earlier, whose two streams are
// copied unchanged when the quality is the same. Every key but "title" and
// "pictures" may be left out ("quality" 7, no "date": the day of the build,
// no "comment": the picture's file name, or the pack's own comment). Paths
// are written relative to the project file's folder when the file lies
// under it, absolute otherwise; both are read. A key this version does not
// know, or a "version" above kProjectVersion, refuses the whole file.
#include <array>
#include <cstddef>
#include <filesystem>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/picture_fit.h"
#include "pack/pack_project.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace pivora {

inline constexpr int kProjectVersion = 1;
// A manifest is a few kilobytes; more than this is no manifest.
inline constexpr std::uint64_t kMaxProjectFileBytes = 1 << 20;

enum class ProjectSlotKind { Empty, Picture, PackSlot };

// How a picture file becomes a pack picture: as it is (exactly the pack's
// size), through the largest centred frame, whole between bars, or through a
// frame in source pixels of the upright picture.
struct PictureFit {
    enum class Kind { Exact, Crop, Pad, Frame } kind = Kind::Exact;
    FitFrame frame;  // Frame
    FitColour bars;  // Pad; black unless a colour is given
    friend bool operator==(const PictureFit&, const PictureFit&) = default;
};

// "crop", "pad" or "pad=COLOUR" (#RRGGBB, RRGGBB, black, white, grey) as
// `--fit` and a picture entry's "fit" text take it; false with the reason.
bool parseFitText(std::string_view text, PictureFit& fit, std::string& why);

// "x 10, y 20, 1600 × 900", for messages.
std::string fitFrameText(const FitFrame& frame);

// One slot of a project: where its picture comes from and its comment.
struct ProjectSlot {
    ProjectSlotKind kind = ProjectSlotKind::Empty;
    // The picture file or the pack; as read, an absolute path, or the path
    // as written joined to the project file's folder.
    std::filesystem::path file;
    int packSlot = -1;  // the pack's slot, 0..15 (1..16 in the file)
    // None: the picture's file name (readProjectFile fills that in), or the
    // pack's own comment for a slot of a pack.
    std::optional<std::u16string> comment;
    // A picture file's own "fit"; none: the command line's, or exactly the
    // pack's size.
    std::optional<PictureFit> fit{};
    friend bool operator==(const ProjectSlot&, const ProjectSlot&) = default;
};

struct Project {
    std::u16string title;   // 1..32 units
    std::u16string author;  // 0..32 units
    std::optional<LocalDate> date;  // the pack's date as typed; none: the day of the build
    int quality = kDefaultQuality;  // 1..10
    std::array<ProjectSlot, kSlotCount> slots;
    friend bool operator==(const Project&, const Project&) = default;
};

// What a project file says, field by field as written, before it is checked
// as a whole: the command line puts its own options over it first. Texts are
// UTF-8 as read.
struct ManifestEntry {
    ProjectSlot slot;                    // its comment is left unset here
    std::optional<std::string> comment;  // as written
};
struct Manifest {
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<int> quality;  // as written, clamped to -1..11
    std::optional<LocalDate> date;
    std::vector<ManifestEntry> pictures;         // the entries that could be read
    std::optional<std::size_t> listedPictures;   // the list as written, bad entries included
};

// Reads a project file's text into `manifest`. `name` names the file in the
// messages added to `errors`; relative paths are taken from `base`. False
// when the file as a whole is not as it must be (not UTF-8 JSON, not an
// object, no list of pictures, a newer version). A bad field or entry adds
// its error and the rest is still read, so that each is reported once; the
// caller refuses a manifest with errors.
bool readManifestText(std::string_view text, const std::string& name, const std::filesystem::path& base,
                      Manifest& manifest, std::vector<std::string>& errors);

// Reads the whole file into `manifest` (at most kMaxProjectFileBytes).
bool readManifestFile(const std::filesystem::path& file, Manifest& manifest, std::vector<std::string>& errors);

// Checks every field of a manifest read without errors and gives the project:
// a title of 1..32 units, an author of at most 32, texts of valid UTF-8
// without a zero character, a quality 1..10, sixteen entries, comments of at
// most 64 units (one left out is the picture's file name). Each problem is
// added to `errors` once; `noTitle` is the message for a missing title.
// Empty slots are allowed here (the command line refuses them itself).
bool completeProject(const Manifest& manifest, Project& project, std::vector<std::string>& errors,
                     std::string_view noTitle = "a title is needed (\"title\" in the project)");

// A project file read and checked whole: the project, or every problem
// found (and no project at all, nothing half-read).
struct ProjectRead {
    std::optional<Project> project;
    std::vector<std::string> errors;
    bool ok() const { return project.has_value(); }
    std::string message() const;  // the errors, one line each
};
ProjectRead readProjectFile(const std::filesystem::path& file);

// The JSON text of a project as writeProjectFile writes it for a file at
// `file`: paths under its folder relative to it, others absolute.
std::string projectFileText(const std::filesystem::path& file, const Project& project);

// Writes the project, replacing an earlier file only when the new one is
// complete (as a pack file is). `reason` gets the system's words on failure.
FileError writeProjectFile(const std::filesystem::path& file, const Project& project, std::string* reason = nullptr);

// What a file holds, told by its first bytes, never by its name.
enum class FileKind { Project, Pack, Unknown };
FileKind fileKindByContent(std::span<const std::uint8_t> firstBytes);
// The same for a file (Unknown when it cannot be read).
FileKind fileKindOf(const std::filesystem::path& file);

}  // namespace pivora
