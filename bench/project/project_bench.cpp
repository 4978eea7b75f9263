// pivora-bench-project: rebuilding a pack opened for editing, with one
// comment changed, against building it from its sixteen pictures, as ratios
// on one thread and on every core (medians; bare times in brackets). The
// opened pack keeps its streams, so its rebuild encodes nothing: it writes
// the file and puts it on the disk, which the build from pictures does too,
// so the more cores share the encoding the nearer the two come.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/builder/photo_pictures.h"
#include "bench/builder/timing.h"
#include "builder/build_job.h"
#include "project/pack_opening.h"
#include "work/work_pool.h"

namespace pivora {
namespace {

namespace fs = std::filesystem;

constexpr int kQuality = 7;
constexpr int kRuns = 3;

bool build(const PackProject& pack, const fs::path& target, int threads) {
    BuildOptions options;
    options.threads = threads;
    BuildResult result = runBuild(pack, target, options);
    finishPackFile(result, true);
    return result.fileWritten;
}

int run() {
    std::random_device random;
    const fs::path folder = fs::temp_directory_path() / ("pivora-bench-project-" + std::to_string(random()));
    fs::create_directories(folder);
    const fs::path first = folder / "first.tovi", again = folder / "again.tovi";

    const std::vector<int> threadCounts{1, workThreadCount(0, 2 * kSlotCount)};
    std::vector<std::vector<double>> fromPictures(threadCounts.size()), fromOpened(threadCounts.size());
    {
        PackProject pack;
        resetPack(pack);
        setHeaderFields(pack, u"Benchmark", u"Bench", kQuality);
        for (int i = 0; i < kSlotCount; ++i)
            fillSlot(pack, i, makePhotoLikePicture(static_cast<unsigned>(i + 1), i % 4 == 3), u"photo");
        for (std::size_t t = 0; t < threadCounts.size(); ++t) {
            for (int r = 0; r < kRuns; ++r)
                fromPictures[t].push_back(secondsOf([&] { build(pack, first, threadCounts[t]); }));
        }
    }  // the pictures go before the opened pack's come

    OpenedPack opened = openPackForEditing(first);
    if (!opened.whole()) {
        std::fprintf(stderr, "%s\n", openedPackMessage(first, opened).c_str());
        return 1;
    }
    PackProject pack;
    putOpenedPack(std::move(opened), first, pack);
    slotOf(pack, 5).comment = u"one comment changed";
    for (std::size_t t = 0; t < threadCounts.size(); ++t) {
        for (int r = 0; r < kRuns; ++r) fromOpened[t].push_back(secondsOf([&] { build(pack, again, threadCounts[t]); }));
        const double subject = median(fromOpened[t]), baseline = median(fromPictures[t]);
        std::printf("%-4s building from sixteen pictures / rebuilding the opened pack with one comment changed, "
                    "%d thread%s: %.1f  (target > 10)  [%.1f ms / %.1f ms]\n",
                    t == 0 ? "p1" : "pN", threadCounts[t], threadCounts[t] == 1 ? "" : "s", baseline / subject,
                    baseline * 1e3, subject * 1e3);
    }
    std::printf("     (a pack of %.1f MB)\n", static_cast<double>(fs::file_size(again)) / 1e6);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

}  // namespace
}  // namespace pivora

int main() { return pivora::run(); }
