#pragma once
// Shared by the build tests: a private folder, small fake packs and encoders.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/build_job.h"
#include "pack/pack_project.h"

namespace pivora::testing {

class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("pivora-build-test-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // The names in the folder, to show that nothing (no temporary file) was left.
    std::set<std::string> names() const { return namesIn(path_); }
    static std::set<std::string> namesIn(const std::filesystem::path& folder) {
        std::set<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            out.insert(entry.path().filename().string());
        return out;
    }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A pack of tiny pictures, each filled with its slot's number, for tests where
// only the sequence matters.
inline PackProject tinyPack() {
    PackProject pack;
    resetPack(pack);
    setHeaderFields(pack, u"Tiny", u"Tester", 7);
    for (int i = 0; i < kSlotCount; ++i) {
        Picture p = allocatePicture(8, 4, i % 4 == 0 ? 32 : 24);
        std::fill_n(p.pixels.get(), p.byteCount(), static_cast<std::uint8_t>(i + 1));
        fillSlot(pack, i, std::move(p), u"comment " + std::u16string(1, static_cast<char16_t>(u'a' + i)));
    }
    return pack;
}

// A stream that tells which picture, which kind and which quality made it,
// with a length that differs from slot to slot.
inline std::optional<JpegStream> fakeStream(const Picture& picture, int quality, std::uint8_t kind) {
    const std::uint8_t value = picture.pixels[0];
    JpegStream s{0xFF, 0xD8, kind, value, static_cast<std::uint8_t>(quality)};
    s.resize(s.size() + value * 3u + kind, value);
    s.push_back(0xFF);
    s.push_back(0xD9);
    return s;
}

inline BuildOptions fakeOptions(int threads = 1) {
    BuildOptions options;
    options.threads = threads;
    options.encodeLarge = [](const Picture& p, int q) { return fakeStream(p, q, 'L'); };
    options.encodeSmall = [](const Picture& p, int q) { return fakeStream(p, q, 'S'); };
    options.clock = [] { return LocalDate{2025, 3, 7}; };
    return options;
}

}  // namespace pivora::testing
