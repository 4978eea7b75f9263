// The localization's share of start-up: the catalogue and the current
// language read from an archive of the shipped languages, against reading
// the same bytes from plain files and nothing else; and the catalogue of an
// archive of many empty entries, whose time per entry must not grow with
// their number.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/text.h"
#include "localization/language_archive_writer.h"
#include "localization/language_catalogue.h"
#include "localization/language_loading.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened gives an empty string, which main takes as a failed read of a
// shipped language.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The median over batches of the time per call, in microseconds.
double microsecondsPerCall(const std::function<void()>& work) {
    // An odd number of batches has a true middle one: index 10, with ten batches on either side.
    constexpr int kBatches = 21;
    constexpr int kCallsPerBatch = 200;
    for (int i = 0; i < 20; ++i) work();  // warm the caches
    std::vector<double> batches;
    for (int b = 0; b < kBatches; ++b) {
        const auto start = Clock::now();
        for (int i = 0; i < kCallsPerBatch; ++i) work();
        const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
        // The clock is read once around 200 calls, so its own cost and resolution hardly count in
        // the time of one call.
        batches.push_back(elapsed.count() / kCallsPerBatch);
    }
    // Only the middle element has to land in its sorted place, so a full sort isn't needed. The
    // median keeps a few disturbed batches from moving the result.
    std::nth_element(batches.begin(), batches.begin() + kBatches / 2, batches.end());
    return batches[kBatches / 2];
}

}  // namespace

int main() {
    using namespace pivora;
    const fs::path shipped = PIVORA_SHIPPED_LANGUAGES;
    const std::vector<std::string> names{"de_DE.language", "en_GB.language", "hu_HU.language"};
    // The clock's count in the name keeps the folders of separate runs apart.
    const fs::path root = fs::temp_directory_path() /
                          ("pivora-bench-localization-" + std::to_string(Clock::now().time_since_epoch().count()));
    // Folder and archive bear the same last name, one a directory and the other a file, so they
    // need different parents.
    const fs::path folder = root / "folder" / "Pivora Builder.languages";
    const fs::path archive = root / "archive" / "Pivora Builder.languages";
    fs::create_directories(folder);
    // Only the parent is made, since the archive itself is a file written further down.
    fs::create_directories(archive.parent_path());

    std::vector<ArchiveEntryContent> entries;
    for (const std::string& name : names) {
        const std::string bytes = readFile(shipped / name);
        if (bytes.empty()) {
            std::fprintf(stderr, "cannot read %s\n", (shipped / name).c_str());
            return 1;
        }
        // The temporary stream closes at the end of the statement, so the file is flushed before
        // anything reads it back.
        std::ofstream(folder / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The archive gets the very bytes just written to the folder, so all three measurements
        // work on the same content.
        entries.push_back({utf8ToUtf16(name), std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    }
    if (writeLanguageArchive(archive, entries) != ArchiveWriteError::None) {
        std::fprintf(stderr, "cannot write the archive %s\n", archive.c_str());
        return 1;
    }

    // The paths are converted once out here, so that the conversion isn't part of the measured
    // time.
    const std::u16string archivePath = utf8ToUtf16(archive.string());
    const std::u16string folderPath = utf8ToUtf16(folder.string());
    // One start-up: fresh objects on each call, so nothing loaded by an earlier call is reused
    // through them. Their construction and destruction count in the time.
    auto startUp = [](const std::u16string& path) {
        LanguageCatalogue catalogue;
        StringTable table;
        loadCatalogue(path, catalogue);
        loadLanguage(path, u"hu_HU", table);
        // A load that failed or came up short would look fast, so it ends the benchmark rather
        // than yielding a ratio.
        if (catalogue.size() != 3 || table.size() < 70) std::abort();
    };
    // What the start-up reads: every file once for the catalogue, then the current one.
    std::size_t sink = 0;
    auto plainBytes = [&] {
        // The sizes are summed into sink, which the exit status depends on, so the reads have a
        // result that is used.
        for (const std::string& name : names) sink += readFile(folder / name).size();
        sink += readFile(folder / "hu_HU.language").size();
    };

    // Four file reads per call, three for the catalogue and one more for the current language;
    // both ratios below divide by this time.
    const double baseline = microsecondsPerCall(plainBytes);
    const double fromArchive = microsecondsPerCall([&] { startUp(archivePath); });
    const double fromFolder = microsecondsPerCall([&] { startUp(folderPath); });

    std::printf("localization start-up (catalogue + current language, 3 shipped languages)\n");
    std::printf("  from the archive / reading the same bytes from plain files: %.2f (target <= 3)\n",
                fromArchive / baseline);
    std::printf("  from the folder  / reading the same bytes from plain files: %.2f\n", fromFolder / baseline);
    std::printf("  from the archive, absolute: %.3f ms (should stay under a few ms)\n", fromArchive / 1000.0);

    // The time per entry of 80 000 entries against that of 10 000: 1 when the
    // catalogue is linear in the entries, 8 when it is quadratic.
    auto manyEntries = [&](std::size_t count) {
        std::vector<ArchiveEntryContent> empty(count);
        for (std::size_t i = 0; i < count; ++i) empty[i].name = utf8ToUtf16(std::to_string(i) + ".language");
        const fs::path path = root / ("many-" + std::to_string(count) + ".languages");
        if (writeLanguageArchive(path, empty) != ArchiveWriteError::None) std::abort();
        return utf8ToUtf16(path.string());
    };
    const std::u16string few = manyEntries(10000);
    const std::u16string many = manyEntries(80000);
    // The median of five loads, divided by the number of entries. An archive this large takes long
    // enough for a single load to be timed by itself.
    auto secondsPerEntry = [](const std::u16string& path, std::size_t count) {
        std::vector<double> runs;
        for (int run = 0; run < 5; ++run) {
            const auto start = Clock::now();
            LanguageCatalogue catalogue;
            loadCatalogue(path, catalogue);
            if (catalogue.size() != 1) std::abort();  // every entry names the language ""
            // The time is taken while the catalogue is still alive, so its destruction isn't
            // counted.
            runs.push_back(std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(count));
        }
        std::nth_element(runs.begin(), runs.begin() + 2, runs.end());
        return runs[2];
    };
    const double perEntryFew = secondsPerEntry(few, 10000);
    const double perEntryMany = secondsPerEntry(many, 80000);
    std::printf("catalogue of an archive of empty entries, time per entry\n");
    // With eight times the entries, quadratic work takes 64 times as long in total, which is 8
    // times per entry. The factor 1e6 turns seconds into microseconds.
    std::printf("  80 000 entries / 10 000 entries: %.2f (target about 1; 8 would be quadratic)  [%.2f us / %.2f us]\n",
                perEntryMany / perEntryFew, perEntryMany * 1e6, perEntryFew * 1e6);

    std::error_code ec;
    // With the error code a failed clean-up doesn't throw, and the exit status stays that of the
    // measurements.
    fs::remove_all(root, ec);
    return sink == 0 ? 1 : 0;
}
