#pragma once
// The manifest of `pivora build --manifest`: a JSON object with "title",
// "author", "quality" and sixteen "pictures" of "path" and "comment".
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pivora::cli {

struct PictureEntry {
    std::filesystem::path path;
    std::optional<std::string> comment;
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
