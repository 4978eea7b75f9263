// The table of hidden temporary files that a signal ending the process
// removes: what it removes, what it leaves, and a named ReplacementFile's
// place in it from before its file is made until it is renamed or removed.
#include "platform/signals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/files.h"
#include "tests/support/files.h"

namespace pivora {
namespace {

namespace fs = std::filesystem;

TEST(TemporaryFiles, OnlyTheRememberedOnesAreRemovedAndAFullTableRemembersNoMore) {
    testing::TemporaryFolder folder;
    const fs::path kept = folder.path() / "kept", forgotten = folder.path() / "forgotten",
                   removed = folder.path() / "removed";
    for (const fs::path& p : {kept, forgotten, removed}) std::ofstream(p) << "x";
    const int a = rememberTemporaryFile(forgotten.c_str());
    const int b = rememberTemporaryFile(removed.c_str());
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    forgetTemporaryFile(a);
    removeTemporaryFilesNow();
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(forgotten));
    EXPECT_FALSE(fs::exists(removed));
    forgetTemporaryFile(b);

    // A full table takes no more; the numbers it gave stay good.
    std::vector<int> numbers;
    for (int number; (number = rememberTemporaryFile((folder.path() / "none").c_str())) >= 0;) numbers.push_back(number);
    EXPECT_GE(numbers.size(), 32u);  // an extraction keeps 32 files open at once
    EXPECT_EQ(rememberTemporaryFile(removed.c_str()), -1);
    for (const int number : numbers) forgetTemporaryFile(number);
    const int again = rememberTemporaryFile(removed.c_str());
    EXPECT_GE(again, 0);
    forgetTemporaryFile(again);
}

// A named temporary file is in the table while it has its name: a signal
// then would remove it, and it leaves the table when it is committed or
// abandoned, so the file that took the target's name is never removed.
TEST(TemporaryFiles, ANamedReplacementFileIsRememberedWhileItHasItsName) {
    testing::TemporaryFolder folder;
    const fs::path target = folder.path() / "target";
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "abandoned");
        ReplacementFile file(TemporaryForm::Named);
        ASSERT_EQ(file.create(target), FileError::None);
        ASSERT_TRUE(file.write(std::vector<std::uint8_t>{1, 2, 3}));
        ASSERT_TRUE(fs::exists(file.temporaryPath()));
        if (commit) {
            ASSERT_EQ(file.commit(), FileError::None);
        } else {
            // What the handler does for a signal, while the file is written.
            removeTemporaryFilesNow();
            EXPECT_FALSE(fs::exists(file.temporaryPath()));
            file.abandon();
        }
        removeTemporaryFilesNow();
        EXPECT_EQ(fs::exists(target), true);
        std::size_t names = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path())) ++names;
        EXPECT_EQ(names, 1u);
    }
}

}  // namespace
}  // namespace pivora
