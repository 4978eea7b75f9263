#include "platform/files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/builder/build_test_support.h"

namespace pivora {
namespace {

using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(ReplacementFile, TheTargetChangesOnlyAtCommit) {
    TempFolder folder;
    const auto target = folder / "out.bin";
    writeBytes(target, "old");

    ReplacementFile file;
    ASSERT_EQ(file.create(target), FileError::None);
    // Larger than the write buffer, so some bytes reach the temporary file early.
    const std::vector<std::uint8_t> big(3 << 20, 0x5A);
    ASSERT_TRUE(file.write(big));
    ASSERT_TRUE(file.write(bytesOf("tail")));
    EXPECT_EQ(readBytes(target), bytesOf("old"));
    EXPECT_EQ(folder.names().size(), 2u);  // the target and the temporary file beside it
    ASSERT_EQ(file.commit(), FileError::None);

    auto expected = big;
    expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
    EXPECT_EQ(readBytes(target), expected);
    EXPECT_EQ(folder.names(), std::set<std::string>{"out.bin"});
}

TEST(ReplacementFile, AFinishedFileWaitsBesideTheTargetUntilItIsCommittedOrAbandoned) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "committed" : "abandoned");
        TempFolder folder;
        const auto target = folder / "out.bin";
        writeBytes(target, "old");
        ReplacementFile file;
        ASSERT_EQ(file.create(target), FileError::None);
        ASSERT_TRUE(file.write(bytesOf("new")));
        ASSERT_EQ(file.finishWriting(), FileError::None);
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(readBytes(target), bytesOf("old"));
        EXPECT_EQ(folder.names().size(), 2u);
        if (keep) {
            ASSERT_EQ(file.commit(), FileError::None);
        } else {
            file.abandon();
        }
        EXPECT_EQ(readBytes(target), bytesOf(keep ? "new" : "old"));
        EXPECT_EQ(folder.names(), std::set<std::string>{"out.bin"});
    }
}

TEST(ReplacementFile, AbandoningLeavesTheTargetAndNoTemporaryFile) {
    TempFolder folder;
    const auto target = folder / "out.bin";
    writeBytes(target, "old");
    {
        ReplacementFile file;
        ASSERT_EQ(file.create(target), FileError::None);
        ASSERT_TRUE(file.write(std::vector<std::uint8_t>(5 << 20, 1)));
        // Dropped without a commit, as when a program gives up half-way.
    }
    EXPECT_EQ(readBytes(target), bytesOf("old"));
    EXPECT_EQ(folder.names(), std::set<std::string>{"out.bin"});
}

TEST(ReplacementFile, ALinkStaysAndTheFileItNamesIsReplaced) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "real");
    writeBytes(folder / "real" / "pack.tovi", "old");
    std::filesystem::create_symlink(folder / "real" / "pack.tovi", folder / "link.tovi");
    ASSERT_EQ(replaceFileContent(folder / "link.tovi", bytesOf("new")), FileError::None);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.tovi"));
    EXPECT_EQ(readBytes(folder / "real" / "pack.tovi"), bytesOf("new"));
}

TEST(ReplacementFile, ANewFileGetsTheUsualPermissionsAndAnOldOneKeepsItsOwn) {
    TempFolder folder;
    ASSERT_EQ(replaceFileContent(folder / "new.bin", bytesOf("x")), FileError::None);
    using std::filesystem::perms;
    const perms made = std::filesystem::status(folder / "new.bin").permissions();
    EXPECT_NE(made & perms::owner_read, perms::none);
    EXPECT_NE(made & perms::owner_write, perms::none);
    EXPECT_NE(made & (perms::group_read | perms::others_read), perms::none) << "not the temporary file's 0600";

    writeBytes(folder / "old.bin", "x");
    std::filesystem::permissions(folder / "old.bin", perms::owner_read | perms::owner_write | perms::group_write);
    ASSERT_EQ(replaceFileContent(folder / "old.bin", bytesOf("y")), FileError::None);
    EXPECT_EQ(std::filesystem::status(folder / "old.bin").permissions(),
              perms::owner_read | perms::owner_write | perms::group_write);
}

TEST(ReadFile, ReadsAtOffsetsAndRefusesToReadPastTheEnd) {
    TempFolder folder;
    writeBytes(folder / "f", "0123456789");
    ReadFile file;
    ASSERT_EQ(file.open(folder / "f"), FileError::None);
    EXPECT_EQ(file.size(), 10u);
    std::vector<std::uint8_t> out(4);
    ASSERT_TRUE(file.readAt(6, out));
    EXPECT_EQ(out, bytesOf("6789"));
    EXPECT_FALSE(file.readAt(7, out));
    EXPECT_EQ(file.open(folder / "missing"), FileError::CannotOpen);
    EXPECT_EQ(file.open(folder.path()), FileError::CannotOpen);
}

TEST(ReadWholeFile, GivesTheBytesOrTheReason) {
    TempFolder folder;
    writeBytes(folder / "f", "0123456789");
    const FileContent whole = readWholeFile(folder / "f", 10);
    ASSERT_TRUE(whole.ok()) << whole.reason;
    EXPECT_EQ(whole.bytes, bytesOf("0123456789"));
    writeBytes(folder / "empty", "");
    const FileContent empty = readWholeFile(folder / "empty", 0);
    EXPECT_TRUE(empty.ok());
    EXPECT_TRUE(empty.bytes.empty());

    const FileContent tooLarge = readWholeFile(folder / "f", 9);  // one byte over the limit
    EXPECT_EQ(tooLarge.error, FileError::TooLarge);
    EXPECT_TRUE(tooLarge.bytes.empty());

    const FileContent missing = readWholeFile(folder / "missing", 100);
    EXPECT_EQ(missing.error, FileError::Missing);
    EXPECT_EQ(missing.reason, "No such file or directory");
    EXPECT_EQ(readWholeFile(folder / "f" / "below a file", 100).error, FileError::Missing);

    const FileContent aFolder = readWholeFile(folder.path(), 100);
    EXPECT_EQ(aFolder.error, FileError::CannotOpen);
    EXPECT_EQ(aFolder.reason, "Is a directory");

    // A pipe is refused before it is opened: opening it would wait for a writer.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(readWholeFile(folder / "pipe", 100).error, FileError::CannotOpen);
}

}  // namespace
}  // namespace pivora
