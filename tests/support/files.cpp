/*
 * Reads and writes whole files in binary mode, so that bytes pass unchanged, and keeps a private
 * folder for a test's files. The folder is made in the constructor and removed in the destructor,
 * and its path can be had as UTF-16 text.
 */
#include "tests/support/files.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>

#include "core/text.h"

namespace pivora::testing {

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void writeBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // Goes through the text overload, which uses the given length, so zero bytes are written like
    // others.
    writeBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TemporaryFolder::TemporaryFolder() {
    // Tests of several programs run at once: a random part keeps their
    // folders apart, the counter those of one program.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("pivora-test-" + std::to_string(random()) + "-" + std::to_string(random()) + "-" +
             std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ec;
    // Entries can be deleted only from a folder the owner may write and search, so a test that
    // took those rights away gets them back first. The error code keeps the destructor from
    // throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::u16string TemporaryFolder::text() const { return utf8ToUtf16(path_.string() + "/"); }
std::u16string TemporaryFolder::text(std::string_view name) const { return utf8ToUtf16((path_ / name).string()); }

std::set<std::string> TemporaryFolder::namesIn(const std::filesystem::path& folder) {
    std::set<std::string> out;
    // Lists one level: a subfolder appears by its name, its contents do not.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) out.insert(entry.path().filename().string());
    return out;
}

}  // namespace pivora::testing
