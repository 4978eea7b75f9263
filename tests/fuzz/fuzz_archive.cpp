// The language archive as the catalogue and the `lang` commands read it:
// opening, the entry list, and extracting every entry.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "localization/language_archive.h"

using namespace pivora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = fuzz::scratchFolder() / "Pivora Builder.languages";
    fuzz::writeScratchFile(path, std::span(data, size));

    LanguageArchive archive;
    if (!archive.open(path)) {
        FUZZ_CHECK(archive.openError() == ArchiveError::NotAnArchive);
        return 0;
    }
    const auto& names = archive.entryNames();
    const auto& entries = archive.entries();
    FUZZ_CHECK(names.size() == entries.size());
    archive.listDamaged();

    std::vector<std::uint8_t> content;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LanguageArchive::Entry& entry = entries[i];
        FUZZ_CHECK(entry.dataOffset <= size);
        const ArchiveError error = archive.extractEntry(i, content);
        if (error == ArchiveError::None) {
            FUZZ_CHECK(content.size() == entry.size);
            FUZZ_CHECK(entry.dataOffset + entry.storedSize <= size);
        } else {
            FUZZ_CHECK(content.empty());
        }
    }
    FUZZ_CHECK(archive.extractEntry(entries.size(), content) == ArchiveError::NoSuchEntry);
    // By name: the first entry of that name.
    if (!names.empty()) archive.extract(names.front());
    archive.close();
    return 0;
}
