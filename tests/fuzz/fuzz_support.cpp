/*
 * Gives the fuzz targets one scratch folder per process: the first request makes it in the
 * system's temporary directory and registers its removal with atexit, and later requests return
 * the same path.
 */
#include "fuzz_support.h"

#include <fstream>
#include <random>
#include <system_error>

namespace pivora::fuzz {

namespace fs = std::filesystem;

namespace {

fs::path g_scratch;

void removeScratchFolder() {
    std::error_code ec;
    if (!g_scratch.empty()) fs::remove_all(g_scratch, ec);
}

}  // namespace

const fs::path& scratchFolder() {
    if (!g_scratch.empty()) return g_scratch;
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder = fs::temp_directory_path() / ("pivora-fuzz-" + std::to_string(random()));
        std::error_code ec;
        // create_directory returns false for a folder that is already there, so a name in use
        // leads to another random name, not to a shared folder.
        if (fs::create_directory(folder, ec)) {
            g_scratch = folder;
            std::atexit(removeScratchFolder);
            return g_scratch;
        }
    }
    std::fprintf(stderr, "cannot make a scratch folder in %s\n", fs::temp_directory_path().c_str());
    std::abort();
}

void writeScratchFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    FUZZ_CHECK(out.good());
}

}  // namespace pivora::fuzz
