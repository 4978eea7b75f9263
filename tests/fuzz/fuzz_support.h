#pragma once
// Helpers shared by the fuzz targets: a private scratch folder for the readers
// that take a path, and a check that stays on in every build type.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

namespace pivora::fuzz {

// Stops the run with the failed condition, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (false)

// A folder of this process's own, made on first use and removed at exit.
const std::filesystem::path& scratchFolder();

// Writes the bytes as the whole content of the file (made or emptied).
void writeScratchFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace pivora::fuzz
