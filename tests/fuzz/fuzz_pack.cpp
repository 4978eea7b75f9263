// The pack reader behind `pivora inspect` and `pivora extract`: the header
// and stream checks over the bytes, then the two commands themselves (text and
// JSON output, and extracting a complete pack) over the same bytes as a file,
// and the same file opened for editing (its intact slots too).
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "app/cli/run.h"
#include "fuzz_support.h"
#include "pack/pack_file.h"
#include "pack/pack_reader.h"
#include "project/pack_opening.h"

using namespace pivora;

namespace {

int g_stderr = 2;
int g_devNull = -1;

// Runs one `pivora` command line; what it prints goes nowhere.
int runPivora(std::vector<std::string> args) {
    args.insert(args.begin(), "pivora");
    std::fflush(stderr);
    dup2(g_devNull, 2);
    const int code = cli::run(args);
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(g_stderr, 2);
    return code;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The commands' output is not wanted; the sanitizers keep reporting to
    // the real standard error.
    g_stderr = dup(2);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(g_stderr)));
    g_devNull = open("/dev/null", O_WRONLY);
    FUZZ_CHECK(std::freopen("/dev/null", "w", stdout) != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    PackCheck check;
    const PackReadError error = checkPack(packSourceFromBytes(bytes), check);
    if (error != PackReadError::None) {
        FUZZ_CHECK(error == (size < kHeaderBlockSize ? PackReadError::TooShort : PackReadError::NotAPack));
    } else {
        FUZZ_CHECK(check.fileSize == size);
        FUZZ_CHECK(check.complete == check.problems.empty());
        if (check.complete) FUZZ_CHECK(check.expectedSize == size);
        for (const auto* streams : {&check.small, &check.large}) {
            for (const StreamCheck& stream : *streams) {
                if (stream.problem != StreamProblem::None) continue;
                FUZZ_CHECK(stream.length >= 4 && stream.offset + stream.length <= size);
                FUZZ_CHECK(data[stream.offset] == 0xFF && data[stream.offset + 1] == 0xD8);
            }
        }
    }

    const auto folder = fuzz::scratchFolder();
    const std::string pack = (folder / "p.tovi").string();
    fuzz::writeScratchFile(pack, bytes);
    const int inspected = runPivora({"inspect", pack});
    FUZZ_CHECK(runPivora({"inspect", pack, "--json"}) == inspected);
    FUZZ_CHECK(inspected == (error == PackReadError::None && check.complete ? 0 : 1));
    if (inspected == 0) FUZZ_CHECK(runPivora({"extract", pack, "-d", (folder / "streams").string()}) == 0);

    PackOpening opening;
    opening.threads = 1;
    opening.intactSlotsOfADamagedPack = true;
    opening.keepPictures = false;
    const OpenedPack opened = openPackForEditing(pack, opening);
    FUZZ_CHECK(opened.readable == (error == PackReadError::None));
    FUZZ_CHECK(opened.quality >= kMinQuality && opened.quality <= kMaxQuality);
    for (std::size_t s = 0; s < opened.slots.size() && opened.readable; ++s) {
        const OpenedSlot& slot = opened.slots[s];
        FUZZ_CHECK(slot.opened == static_cast<bool>(slot.kept));
        if (!slot.opened) continue;
        FUZZ_CHECK(check.large[s].problem == StreamProblem::None);
        FUZZ_CHECK(slot.kept->large.size() == check.large[s].length);
        FUZZ_CHECK(slot.kept->quality >= 0 && slot.kept->quality <= kMaxQuality);
    }
    return 0;
}
