#pragma once
// The manifest of `pivora build --manifest`: a JSON object with "title",
// "author", "quality" and sixteen "pictures" of "path", "comment" and "fit".
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/picture_fit.h"

namespace pivora::cli {

// How a picture becomes a pack picture: as it is (exactly the pack's size),
// through the largest centred frame, whole between bars, or through a frame
// in source pixels (the picture upright).
struct PictureFit {
    enum class Kind { Exact, Crop, Pad, Frame } kind = Kind::Exact;
    FitFrame frame;   // Frame
    FitColour bars;   // Pad; black unless a colour is given
};

// "crop", "pad" or "pad=COLOUR" (#RRGGBB, RRGGBB, black, white, grey) as
// `--fit` and a manifest's "fit" text take it; false with the reason.
bool parseFitText(std::string_view text, PictureFit& fit, std::string& why);

struct PictureEntry {
    std::filesystem::path path;
    std::optional<std::string> comment;
    std::optional<PictureFit> fit;  // the manifest's "fit"
};

// What a build needs, gathered from the command line and a manifest.
struct BuildRequest {
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<int> quality;
    std::vector<PictureEntry> pictures;
    std::optional<std::size_t> listedPictures;  // the manifest's list, bad entries included
};

// Reads a manifest's text into `request`. `name` names the manifest in the
// messages added to `errors`; relative picture paths are taken from `base`.
// False when the manifest as a whole is not as it must be (not JSON, not an
// object, no list of pictures). A bad field or picture entry adds its error
// and the rest is still read, so that each is reported once; the caller
// refuses a request with errors.
bool readManifestText(std::string_view text, const std::string& name, const std::filesystem::path& base,
                      BuildRequest& request, std::vector<std::string>& errors);

}  // namespace pivora::cli
