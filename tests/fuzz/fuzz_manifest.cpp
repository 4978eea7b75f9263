// The manifest reader of `pivora build --manifest`: JSON text to the title,
// author, quality and pictures of a build.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/manifest.h"
#include "fuzz_support.h"

using namespace pivora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    cli::BuildRequest request;
    std::vector<std::string> errors;
    const bool ok = cli::readManifestText(text, "manifest.json", "/packs", request, errors);
    if (!ok) FUZZ_CHECK(!errors.empty());
    if (request.quality) FUZZ_CHECK(*request.quality >= -1 && *request.quality <= 11);
    for (const cli::PictureEntry& picture : request.pictures) FUZZ_CHECK(picture.path.is_absolute());
    return 0;
}
