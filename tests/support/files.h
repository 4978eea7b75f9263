#pragma once
// Whole files read and written in one call, and a private temporary folder,
// for every test.
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pivora::testing {

using Bytes = std::vector<std::uint8_t>;

// The file's whole content; empty when it cannot be read.
std::string fileText(const std::filesystem::path& path);
Bytes fileBytes(const std::filesystem::path& path);

// Replaces the file's content (creating it) with the bytes.
void writeBytes(const std::filesystem::path& path, std::string_view bytes);
void writeBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A fresh folder under the system's temporary folder, removed with all it
// holds (whatever its permissions were left at) when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // The folder as the program's folder texts are written: ending in "/".
    std::u16string text() const;
    std::u16string text(std::string_view name) const;

    // The names in the folder, to show that nothing (no temporary file) was left.
    std::set<std::string> names() const { return namesIn(path_); }
    static std::set<std::string> namesIn(const std::filesystem::path& folder);

private:
    std::filesystem::path path_;
};

}  // namespace pivora::testing
