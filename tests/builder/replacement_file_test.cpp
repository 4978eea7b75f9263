/*
 * Checks on a real file system how a file's content is replaced and read, each test in a temporary
 * folder of its own. A replacement runs from create through write or writeAt, and optionally
 * finishWriting, to commit or abandon; the tests stop or disturb it at different points and then
 * compare the target's bytes, the names in the folder and the reason given. The target has to keep
 * its old bytes until a commit succeeds, and no temporary name may be left over. The last tests
 * turn to ReadFile and readWholeFile, which have to agree on what they refuse and why.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <limits>

#include "tests/builder/build_test_support.h"
#include "tests/builder/failing_sync.h"

namespace pivora {
namespace {

using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;

// Takes the characters without a terminating zero, so "tail" gives exactly four bytes to compare
// with a file's content.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Both ways of making the temporary file, each with what a folder shows while
// the file is written: an unnamed file shows nothing until it is committed.
struct Form {
    const char* name;
    TemporaryForm form;
};
// Asking for Unnamed is a wish, not a guarantee: a file system without unnamed files gets a named
// one, so tests ask isUnnamed() of the file instead of relying on the form.
constexpr Form kForms[] = {{"unnamed where the file system allows", TemporaryForm::Unnamed},
                           {"named", TemporaryForm::Named}};

// Holds only in a folder with nothing in it but an existing target: 1 is the target alone, 2 the
// target and the temporary file beside it.
std::size_t namesWhileWriting(const ReplacementFile& file) { return file.isUnnamed() ? 1u : 2u; }

// Appended, or written at their places in any order: the bytes reach the
// target only at commit.
TEST(ReplacementFile, TheTargetChangesOnlyAtCommit) {
    for (const Form& form : kForms) {
        for (const bool placed : {false, true}) {
            SCOPED_TRACE(std::string(form.name) + (placed ? ", placed" : ", appended"));
            TempFolder folder;
            const auto target = folder / "out.bin";
            // The earlier content makes a change that comes too soon visible: without it, a target
            // that was merely missing would prove less.
            writeBytes(target, "old");

            ReplacementFile file(form.form);
            ASSERT_EQ(file.create(target), FileError::None);
            // Only this form can be checked for certain, as the other may fall back to a named
            // file. The temporary file has to lie in the target's own folder because a rename
            // cannot cross from one file system to another.
            if (form.form == TemporaryForm::Named) {
                EXPECT_FALSE(file.isUnnamed());
                EXPECT_EQ(file.temporaryPath().parent_path(), folder.path());
            }
            // Larger than the write buffer, so some bytes reach the temporary file early.
            const std::vector<std::uint8_t> big(3 << 20, 0x5A);
            if (placed) {
                // The end is written first, at offset 3145728 (3 << 20), beyond everything written
                // so far; the second write then fills the gap from 0 up to that place. Nothing may
                // depend on the order of the writes.
                ASSERT_TRUE(file.writeAt(big.size(), bytesOf("tail")));
                ASSERT_TRUE(file.writeAt(0, big));
            } else {
                ASSERT_TRUE(file.write(big));
                ASSERT_TRUE(file.write(bytesOf("tail")));
            }
            EXPECT_EQ(readBytes(target), bytesOf("old"));
            EXPECT_EQ(folder.names().size(), namesWhileWriting(file));  // the target, and a named temporary file
            ASSERT_EQ(file.commit(), FileError::None);

            // Both ways must give the same 3145732 bytes: 3 MiB of 0x5A, then the four of "tail".
            std::vector<std::uint8_t> expected;
            expected.reserve(big.size() + 4);
            expected.insert(expected.end(), big.begin(), big.end());
            for (const char c : std::string_view("tail")) expected.push_back(static_cast<std::uint8_t>(c));
            EXPECT_EQ(readBytes(target), expected);
            EXPECT_EQ(folder.names(), std::set<std::string>{"out.bin"});
        }
    }
}

// A place past what a file can hold fails, and so does every write after it.
TEST(ReplacementFile, AWriteAtAPlaceBeyondAnyFileFailsAndSoDoesEveryLaterOne) {
    TempFolder folder;
    const auto target = folder / "out.bin";
    writeBytes(target, "old");
    ReplacementFile file;
    ASSERT_EQ(file.create(target), FileError::None);
    // The offset is 2^64 - 2, so adding the two bytes wraps around to 0 in 64 bits. A check that
    // only compared that sum with a limit would let the write through.
    EXPECT_FALSE(file.writeAt(std::numeric_limits<std::uint64_t>::max() - 1, bytesOf("xy")));
    // This place is a good one, so only the remembered failure can refuse it. Commit has to refuse
    // as well, or a file with a piece missing would replace the target.
    EXPECT_FALSE(file.writeAt(0, bytesOf("head")));
    EXPECT_FALSE(file.reason().empty());
    EXPECT_NE(file.commit(), FileError::None);
    EXPECT_EQ(readBytes(target), bytesOf("old"));
    // The file object is still alive here, so the failed commit itself has removed the temporary
    // file, not the destructor.
    EXPECT_EQ(folder.names(), std::set<std::string>{"out.bin"});
}

// Finishing and committing are separate steps, so that a caller can complete the file first and
// decide later whether it takes the target's place.
TEST(ReplacementFile, AFinishedFileWaitsBesideTheTargetUntilItIsCommittedOrAbandoned) {
    for (const Form& form : kForms) {
        for (const bool keep : {true, false}) {
            SCOPED_TRACE(std::string(form.name) + (keep ? ", committed" : ", abandoned"));
            TempFolder folder;
            const auto target = folder / "out.bin";
            writeBytes(target, "old");
            ReplacementFile file(form.form);
            ASSERT_EQ(file.create(target), FileError::None);
            ASSERT_TRUE(file.write(bytesOf("new")));
            ASSERT_EQ(file.finishWriting(), FileError::None);
            // Closed for writing, but not given up: the commit below still has to put the finished
            // content in place.
            EXPECT_FALSE(file.isOpen());
            EXPECT_EQ(readBytes(target), bytesOf("old"));
            // An unnamed file must still be without a name after finishing; it may get one only in
            // commit.
            EXPECT_EQ(folder.names().size(), namesWhileWriting(file));
            if (keep) {
                ASSERT_EQ(file.commit(), FileError::None);
            } else {
                file.abandon();
            }
            EXPECT_EQ(readBytes(target), bytesOf(keep ? "new" : "old"));
            EXPECT_EQ(folder.names(), std::set<std::string>{"out.bin"});
        }
    }
}

// The complete file is synced before it takes the target's place: when the
// disk cannot keep it, finishing fails and the earlier file stays.
TEST(ReplacementFile, AFileTheDiskCannotSyncNeverTakesTheTargetsPlace) {
    for (const Form& form : kForms) {
        // The sync can fail in two places: in finishWriting, after which commit must still refuse,
        // or in commit itself, which has to sync what was not finished before.
        for (const bool finishFirst : {true, false}) {
            SCOPED_TRACE(std::string(form.name) + (finishFirst ? ", finished" : ", committed at once"));
            TempFolder folder;
            const auto target = folder / "out.bin";
            writeBytes(target, "old");
            ReplacementFile file(form.form);
            ASSERT_EQ(file.create(target), FileError::None);
            ASSERT_TRUE(file.write(bytesOf("new")));
            {
                // Made after create and write have succeeded, so that the errors below come from
                // syncing. It affects the whole process, and the inner braces end it before the
                // checks that follow.
                testing::FailingSyncs failing;
                if (finishFirst) {
                    EXPECT_EQ(file.finishWriting(), FileError::CannotWrite);
                }
                EXPECT_EQ(file.commit(), FileError::CannotWrite);
                // Shows that a sync was really asked for and that CannotWrite did not come from
                // something else. How many there are is left open.
                EXPECT_GE(failing.syncs(), 1);
            }
            EXPECT_FALSE(file.reason().empty());
            EXPECT_EQ(readBytes(target), bytesOf("old"));
            EXPECT_EQ(folder.names(), std::set<std::string>{"out.bin"});
        }
    }
}

// Here the destructor does the clearing up, with no call to abandon. The 5 MiB are more than the
// write buffer holds, so the temporary file already has content when it is dropped.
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

// A rename onto the link's own path would put a plain file where the link was. The link therefore
// has to be resolved first, and the new file made to replace the one it leads to.
TEST(ReplacementFile, ALinkStaysAndTheFileItNamesIsReplaced) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "real");
    writeBytes(folder / "real" / "pack.tovi", "old");
    std::filesystem::create_symlink(folder / "real" / "pack.tovi", folder / "link.tovi");
    ASSERT_EQ(replaceFileContent(folder / "link.tovi", bytesOf("new")), FileError::None);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.tovi"));
    EXPECT_EQ(readBytes(folder / "real" / "pack.tovi"), bytesOf("new"));
}

TEST(ReplacementFile, EachLinkRuleTreatsEveryKindOfLinkOneWay) {
    namespace fs = std::filesystem;
    // Each row sets up a link and says what becomes of it; the expected contents and names are
    // worked out from these flags further down.
    struct Case {
        const char* name;
        LinkRule rule;
        bool dangling;      // the link names a file that does not exist yet
        bool chained;       // a link to a link to the file
        bool linkReplaced;  // the link itself gives way to the new file
    };
    const Case cases[] = {
        {"followed to a file", LinkRule::Follow, false, false, false},
        {"followed through two links", LinkRule::Follow, false, true, false},
        {"followed to nothing: the file it names is made", LinkRule::Follow, true, false, false},
        {"replaced where it names a file", LinkRule::Replace, false, false, true},
        {"replaced where it names nothing", LinkRule::Replace, true, false, true},
    };
    for (const Case& c : cases) {
        for (const Form& form : kForms) {
            SCOPED_TRACE(std::string(c.name) + ", " + form.name);
            TempFolder folder;
            fs::create_directory(folder / "real");
            const fs::path named = folder / "real" / "pack.tovi";
            if (!c.dangling) writeBytes(named, "old");
            // A relative link, read from the link's own folder.
            fs::create_symlink(fs::path("real") / "pack.tovi", folder / (c.chained ? "middle" : "link"));
            // With two links, "link" names "middle" and "middle" names the file. Both must still
            // be there afterwards, which the list of names checks.
            if (c.chained) fs::create_symlink("middle", folder / "link");

            ReplacementFile file(form.form);
            ASSERT_EQ(file.create(folder / "link", c.rule), FileError::None) << file.reason();
            ASSERT_TRUE(file.write(bytesOf("new")));
            ASSERT_EQ(file.commit(), FileError::None) << file.reason();
            EXPECT_EQ(fs::is_symlink(folder / "link"), !c.linkReplaced);
            // Holds under either rule: the path leads through the link to the new file, or is the
            // new file itself.
            EXPECT_EQ(readBytes(folder / "link"), bytesOf("new"));
            if (c.linkReplaced) {
                // When the link gives way, what it named is left alone: a file keeps its old
                // bytes, and one that did not exist is not made.
                EXPECT_EQ(fs::exists(named), !c.dangling);
                if (!c.dangling) {
                    EXPECT_EQ(readBytes(named), bytesOf("old"));
                }
            } else {
                EXPECT_EQ(readBytes(named), bytesOf("new"));
            }
            std::set<std::string> expected{"link", "real"};
            if (c.chained) expected.insert("middle");
            EXPECT_EQ(folder.names(), expected);
            // Only a replaced link that named nothing leaves "real" empty; a followed one has its
            // file made there, giving 1. A larger count would mean a temporary file left in the
            // folder the link leads to.
            EXPECT_EQ(TempFolder::namesIn(folder / "real").size(), c.linkReplaced && c.dangling ? 0u : 1u);
        }
    }
}

TEST(ReplacementFile, WhatCannotTakeTheFileIsRefusedBeforeAnythingIsMade) {
    namespace fs = std::filesystem;
    TempFolder folder;
    fs::create_directory(folder / "sub");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    fs::create_symlink(folder / "missing" / "p.tovi", folder / "to-a-missing-folder");
    fs::create_symlink(folder / "sub", folder / "to-a-folder");
    fs::create_symlink("loop", folder / "loop");
    const long nameMax = ::pathconf(folder.path().c_str(), _PC_NAME_MAX);
    // pathconf gives -1 when it fails or there is no limit, and the cast below would turn that
    // into an enormous length.
    ASSERT_GT(nameMax, 10);
    const std::string longest(static_cast<std::size_t>(nameMax), 'n');
    std::string accents;  // two bytes each
    // The limit counts bytes, not characters. With a limit of 255 the loop runs 128 times, giving
    // 128 characters, well below the limit, but 256 bytes, one above it.
    for (long i = 0; i <= nameMax / 2; ++i) accents += "\xC3\xA9";
    struct Case {
        const char* name;
        fs::path target;
        LinkRule rule;
        std::string reason;
    };
    // Reasons are compared word for word. Apart from the pipe's, they are the C library's own
    // texts for the system's errors, so the refusal has to pass on the actual cause and not a
    // general one.
    const Case cases[] = {
        {"a folder", folder / "sub", LinkRule::Follow, "Is a directory"},
        {"a folder reference", folder / "sub" / "..", LinkRule::Follow, "Is a directory"},
        {"a pipe", folder / "pipe", LinkRule::Follow, "not a regular file but a pipe"},
        {"a missing folder", folder / "missing" / "p.tovi", LinkRule::Follow, "No such file or directory"},
        {"below a file", folder / "pipe" / "p.tovi", LinkRule::Follow, "Not a directory"},
        {"a link into a missing folder", folder / "to-a-missing-folder", LinkRule::Follow, "No such file or directory"},
        {"a link to a folder", folder / "to-a-folder", LinkRule::Follow, "Is a directory"},
        {"a link to itself", folder / "loop", LinkRule::Follow, "Too many levels of symbolic links"},
        {"a name one byte too long", folder / (longest + "x"), LinkRule::Follow, "File name too long"},
        {"a name of fewer characters than the limit but more bytes", folder / accents, LinkRule::Replace,
         "File name too long"},
    };
    // Taken once everything is set up, so that any file a refused attempt leaves behind shows up
    // as a difference.
    const std::set<std::string> before = folder.names();
    for (const Case& c : cases) {
        for (const Form& form : kForms) {
            SCOPED_TRACE(std::string(c.name) + ", " + form.name);
            std::string reason;
            // The check that makes nothing and the real create must agree in both error and
            // reason, so that a caller can ask beforehand and get the same answer.
            EXPECT_EQ(checkReplacementTarget(c.target, c.rule, &reason), FileError::CannotCreate);
            EXPECT_EQ(reason, c.reason);
            ReplacementFile file(form.form);
            EXPECT_EQ(file.create(c.target, c.rule), FileError::CannotCreate);
            EXPECT_EQ(file.reason(), c.reason);
            EXPECT_EQ(folder.names(), before);
        }
    }

    // The longest name the file system takes is fine, its temporary name cut to fit.
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        EXPECT_EQ(checkReplacementTarget(folder / longest, LinkRule::Follow), FileError::None);
        ASSERT_EQ(replaceFileContent(folder / longest, bytesOf("x")), FileError::None);
        EXPECT_EQ(readBytes(folder / longest), bytesOf("x"));
        // Removed so that the next round makes the file anew instead of replacing it.
        fs::remove(folder / longest);
    }
}

TEST(ReplacementFile, AFailedRenameGivesItsReasonAndLeavesWhatStandsThere) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas below capture nothing and get the
        // folder as their argument.
        void (*meanwhile)(const fs::path& folder);  // what happens between create and commit
        std::string reason;
    };
    const Case cases[] = {
        {"the folder is gone", [](const fs::path& f) { fs::remove_all(f / "sub"); }, "No such file or directory"},
        {"a folder took the target's place",
         [](const fs::path& f) {
             // A file cannot be renamed over a folder. The folder is given content so that the
             // test can tell afterwards that it was left as it stood.
             fs::remove(f / "sub" / "out.bin");
             fs::create_directories(f / "sub" / "out.bin" / "inside");
         },
         "Is a directory"},
    };
    for (const Case& c : cases) {
        for (const Form& form : kForms) {
            SCOPED_TRACE(std::string(c.name) + ", " + form.name);
            TempFolder folder;
            fs::create_directory(folder / "sub");
            writeBytes(folder / "sub" / "out.bin", "old");
            ReplacementFile file(form.form);
            ASSERT_EQ(file.create(folder / "sub" / "out.bin"), FileError::None);
            ASSERT_TRUE(file.write(bytesOf("new")));
            // The content is complete and synced before the folder is disturbed, which leaves only
            // the last step, taking the target's place, to fail.
            ASSERT_EQ(file.finishWriting(), FileError::None);
            c.meanwhile(folder.path());
            EXPECT_EQ(file.commit(), FileError::CannotWrite);
            EXPECT_EQ(file.reason(), c.reason);
            // Skipped where the folder itself was removed. In the other case "out.bin" is now the
            // folder, and finding no second name shows that the temporary file went away with the
            // failed commit.
            if (fs::exists(folder / "sub")) {
                EXPECT_EQ(TempFolder::namesIn(folder / "sub"), std::set<std::string>{"out.bin"});
                EXPECT_TRUE(fs::exists(folder / "sub" / "out.bin" / "inside"));
            }
        }
    }
}

TEST(ReplacementFile, ANewFileGetsTheUsualPermissionsAndAnOldOneKeepsItsOwn) {
    TempFolder folder;
    ASSERT_EQ(replaceFileContent(folder / "new.bin", bytesOf("x")), FileError::None);
    using std::filesystem::perms;
    const perms made = std::filesystem::status(folder / "new.bin").permissions();
    EXPECT_NE(made & perms::owner_read, perms::none);
    EXPECT_NE(made & perms::owner_write, perms::none);
    // One of the two bits is enough, because the umask may take the other: an ordinary 0666
    // becomes 0644 under umask 022, but 0640 under 027.
    EXPECT_NE(made & (perms::group_read | perms::others_read), perms::none) << "not the temporary file's 0600";

    writeBytes(folder / "old.bin", "x");
    // This is 0620, which the common umask 022 would not give a new file (0644). Finding it again
    // after the replacement shows that the mode was carried over from the old file.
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
    // Four bytes from offset 6 end exactly at the size, 10. From offset 7 they would end at 11,
    // and the read has to fail as a whole instead of giving the three bytes that are there.
    ASSERT_TRUE(file.readAt(6, out));
    EXPECT_EQ(out, bytesOf("6789"));
    EXPECT_FALSE(file.readAt(7, out));
    EXPECT_EQ(file.open(folder / "missing"), FileError::CannotOpen);
    // The system lets a folder be opened for reading, so this refusal depends on a check of what
    // was opened.
    EXPECT_EQ(file.open(folder.path()), FileError::CannotOpen);
}

TEST(ReadWholeFile, GivesTheBytesOrTheReason) {
    TempFolder folder;
    writeBytes(folder / "f", "0123456789");
    // The limit is inclusive: ten bytes pass with a limit of 10, and an empty file passes with 0.
    // With 9 the result is an error and no bytes, not a shortened content.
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
    // The system's error differs here, since a part of the path is not a folder, but for the
    // caller the file is just as missing.
    EXPECT_EQ(readWholeFile(folder / "f" / "below a file", 100).error, FileError::Missing);

    const FileContent aFolder = readWholeFile(folder.path(), 100);
    EXPECT_EQ(aFolder.error, FileError::CannotOpen);
    EXPECT_EQ(aFolder.reason, "Is a directory");

    // A pipe is refused before it is opened: opening it would wait for a writer.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(readWholeFile(folder / "pipe", 100).error, FileError::CannotOpen);
}

// Opened without waiting and checked before reading: a pipe with no writer
// (where a plain open would wait for one forever) and a pipe with data waiting
// are both refused by name, by every way of reading a file.
TEST(ReadingFiles, APipeIsRefusedWithoutWaitingForAWriter) {
    TempFolder folder;
    const auto pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const bool writerWaiting : {false, true}) {
        SCOPED_TRACE(writerWaiting ? "with data waiting" : "with no writer");
        int writer = -1;
        if (writerWaiting) {
            // Opening a pipe for writing without waiting fails while nobody has it open for
            // reading, so a reader has to come first.
            const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
            writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            ASSERT_GE(writer, 0);
            ASSERT_EQ(::write(writer, "TOVI", 4), 4);
            ::close(reader);
        }
        // The writer stays open during these checks, because a pipe drops its waiting bytes once
        // both ends are closed.
        ReadFile file;
        EXPECT_EQ(file.open(pipe), FileError::CannotOpen);
        EXPECT_EQ(file.reason(), "not a regular file but a pipe");
        const FileContent whole = readWholeFile(pipe, 100);
        EXPECT_EQ(whole.error, FileError::CannotOpen);
        EXPECT_EQ(whole.reason, "not a regular file but a pipe");
        if (writer >= 0) ::close(writer);
    }
}

// Run in a child process that is not the superuser, for whom no permission stands.
TEST(ReadingFiles, AFileThisUserMayNotReadIsPermissionDenied) {
    TempFolder folder;
    writeBytes(folder / "secret", "s");
    std::filesystem::permissions(folder / "secret", std::filesystem::perms::none);
    // The folder is opened to everyone so that the child can reach the file after changing its
    // user. Otherwise the folder would cause the same error, and the file's own permissions would
    // go untested.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Failed expectations in the child would not reach the parent, so it answers by exit code: 0
    // when both ways were denied, 1 when not, 100 when it could not change its user. _exit runs no
    // destructors, which keeps the child from clearing away the folder the parent still uses.
    if (child == 0) {
        // The group has to change first: once the user is no longer the superuser, the right to
        // change the group is gone.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        ReadFile file;
        const bool opened = file.open(folder / "secret") == FileError::PermissionDenied &&
                            file.reason() == "Permission denied";
        const FileContent whole = readWholeFile(folder / "secret", 10);
        const bool read = whole.error == FileError::PermissionDenied && whole.reason == "Permission denied";
        ::_exit(opened && read ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only if the child ended by itself and was not killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 100) << "could not give up the superuser's rights";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace pivora
