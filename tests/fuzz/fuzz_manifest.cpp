// The project file reader (the manifest of `pivora build --manifest`): JSON
// text to the title, author, quality, date and pictures of a build, and the
// checks that make a project of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "project/project_file.h"

using namespace pivora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Manifest manifest;
    std::vector<std::string> errors;
    const bool ok = readManifestText(text, "manifest.json", "/packs", manifest, errors);
    if (!ok) FUZZ_CHECK(!errors.empty());
    if (manifest.quality) FUZZ_CHECK(*manifest.quality >= -1 && *manifest.quality <= 11);
    for (const ManifestEntry& entry : manifest.pictures) {
        FUZZ_CHECK(entry.slot.kind == ProjectSlotKind::Empty || entry.slot.file.is_absolute());
        if (entry.slot.kind == ProjectSlotKind::PackSlot)
            FUZZ_CHECK(entry.slot.packSlot >= 0 && entry.slot.packSlot < kSlotCount);
    }
    Project project;
    if (ok && errors.empty() && completeProject(manifest, project, errors)) {
        FUZZ_CHECK(!project.title.empty() && project.title.size() <= kHeaderTextUnits);
        FUZZ_CHECK(project.quality >= kMinQuality && project.quality <= kMaxQuality);
    }
    return 0;
}
