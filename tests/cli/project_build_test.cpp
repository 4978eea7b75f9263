// pivora build --manifest of a saved project: the bytes the window's build
// gives, slots of a built pack copied unchanged at their quality and encoded
// again at another, and a damaged pack refused before anything is written.
#include <gtest/gtest.h>

#include "tests/cli/run_pivora.h"
#include "builder/build_job.h"
#include "imaging/stream_quality.h"
#include "pack/pack_reader.h"
#include "project/project_file.h"
#include "project/project_loading.h"
#include "tests/project/built_pack.h"
#include "tests/support/files.h"
#include "tests/support/picture_files.h"

namespace pivora {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::fileBytes;
using testing::Streams;
using testing::streamsOf;

using testing::CommandRun;
using testing::pivora;

// The suite shares one temporary folder: the old pack and eight pictures are made once and then
// only read by the tests, which write their own files under other names. Overwriting old.tovi or a
// picture in a test would change the input of whichever test runs next.
class ProjectBuild : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testing::TemporaryFolder;
        // Quality 6 and a 2023 date matter later: one build repeats this quality so that streams
        // can be copied, and the project's 2024 date shows which date reaches the header.
        ASSERT_TRUE(testing::buildGradientPack(*folder_ / "old.tovi", 6, {2023, 5, 17}));
        for (int i = 0; i < 8; ++i) {
            // The largest value is 30 * 7 = 210, so the cast loses nothing, and each picture gets
            // its own colour.
            const auto shade = static_cast<std::uint8_t>(30 * i);
            testing::writeBytes(*folder_ / picture(i), testing::uniformPng(kPictureWidth, kPictureHeight, shade, 90, 255 - shade));
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string picture(int i) { return "p" + std::to_string(i + 1) + ".png"; }
    static fs::path folder() { return folder_->path(); }

    // Slots 1..8 pictures, 9..16 the old pack's slots 16..9, two comments typed.
    static Project mixedProject(int quality) {
        Project p;
        p.title = u"Mixed";
        p.author = u"Bo";
        p.date = LocalDate{2024, 2, 29};
        p.quality = quality;
        for (int i = 0; i < kSlotCount; ++i) {
            ProjectSlot& s = p.slots[slotIndex(i)];
            if (i < 8) {
                s = {ProjectSlotKind::Picture, folder() / picture(i), -1, utf8Comment(i)};
            } else {
                // Index 8 takes pack slot 15 and index 15 takes slot 8. The reversed order exposes
                // a build that copies from the slot's own index. The empty comment leaves the
                // pack's own comment in force.
                s = {ProjectSlotKind::PackSlot, folder() / "old.tovi", 23 - i, std::nullopt};
            }
        }
        // One typed comment replaces a picture's comment, the other overrides one that would come
        // from the pack.
        p.slots[2].comment = u"typed";
        p.slots[12].comment = u"typed too";
        return p;
    }
    // Adding to '1' gives a single digit, so this holds for i from 0 to 8; callers pass 0 to 7.
    static std::u16string utf8Comment(int i) { return u"picture " + std::u16string(1, static_cast<char16_t>(u'1' + i)); }

    static testing::TemporaryFolder* folder_;
};
testing::TemporaryFolder* ProjectBuild::folder_ = nullptr;

TEST_F(ProjectBuild, TheTerminalBuildsTheBytesOfTheWindowsBuild) {
    const Streams old = streamsOf(fileBytes(folder() / "old.tovi"));
    // 6 equals the old pack's quality and takes the copying path; 8 differs and forces encoding
    // again.
    for (const int quality : {6, 8}) {
        SCOPED_TRACE(quality);
        const fs::path project = folder() / "mixed.json";
        ASSERT_EQ(writeProjectFile(project, mixedProject(quality)), FileError::None);
        const fs::path fromTerminal = folder() / "terminal.tovi";
        const CommandRun run = pivora({"build", "--manifest", project.string(), "-o", fromTerminal.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;

        // The window: the project opened, then built.
        const ProjectRead read = readProjectFile(project);
        ASSERT_TRUE(read.ok()) << read.message();
        const LoadedProject loaded = loadProject(*read.project);
        ASSERT_TRUE(loaded.problems.empty());
        EXPECT_EQ(filledSlotCount(loaded.pack), kSlotCount);
        const fs::path fromWindow = folder() / "window.tovi";
        BuildResult result = runBuild(loaded.pack, fromWindow, BuildOptions{});
        // Has to come before the fileWritten check and before window.tovi is read back.
        finishPackFile(result, true);
        ASSERT_TRUE(result.fileWritten);

        const Bytes terminal = fileBytes(fromTerminal);
        EXPECT_EQ(terminal, fileBytes(fromWindow));
        const Streams built = streamsOf(terminal);
        for (int i = 8; i < kSlotCount; ++i) {
            // Same mapping as in mixedProject: built slot 8 is compared with old slot 15.
            const auto s = slotIndex(i), from = slotIndex(23 - i);
            if (quality == 6) {
                EXPECT_EQ(built.large[s], old.large[from]) << i;
                EXPECT_EQ(built.small[s], old.small[from]) << i;
            } else {
                EXPECT_EQ(packQualityOfStream(built.large[s]), 8) << i;
                EXPECT_EQ(packQualityOfStream(built.small[s]), 8) << i;
            }
        }
        // Bytes 5 to 8 hold the date, year first with its low byte leading: 0x07E8 is 2024, then
        // month 2 and day 29. The old pack's year would begin with 0xE7.
        EXPECT_EQ(Bytes(terminal.begin() + 5, terminal.begin() + 9), (Bytes{0xE8, 0x07, 2, 29}));
        PackCheck check;
        ASSERT_EQ(checkPack(packSourceFromBytes(terminal), check), PackReadError::None);
        EXPECT_EQ(withoutPadding(check.header.comments[2]), u"typed");
        EXPECT_EQ(withoutPadding(check.header.comments[12]), u"typed too");
        EXPECT_EQ(withoutPadding(check.header.comments[8]), testing::builtComment(15));  // the pack's own
    }
}

TEST_F(ProjectBuild, ADamagedOrMissingPackIsRefusedAndNothingIsWritten) {
    const Bytes good = fileBytes(folder() / "old.tovi");
    // The pack must be at least 1000 bytes long, or the unsigned subtraction wraps and first() is
    // asked for too much.
    testing::writeBytes(folder() / "cut.tovi", std::span(good).first(good.size() - 1000));
    struct Case {
        const char* name;
        const char* pack;
        std::vector<std::string> lines;  // parts of the error output, in order
    };
    const std::vector<Case> cases{
        {"cut_short", "cut.tovi", {"cut.tovi: a damaged pack: the file is ", "nothing was written"}},
        {"missing", "none.tovi", {"none.tovi: cannot open: ", "nothing was written"}},
    };
    const fs::path out = folder() / "kept.tovi";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Existing content at the output path lets the last check catch a build that truncates or
        // replaces the file before refusing.
        testing::writeBytes(out, "earlier");
        Project p = mixedProject(6);
        // Only this slot turns bad; the other seven pack slots still name the good pack, so a
        // single faulty source must stop the whole build.
        p.slots[10].file = folder() / c.pack;
        const fs::path project = folder() / "bad.json";
        ASSERT_EQ(writeProjectFile(project, p), FileError::None);
        const CommandRun run = pivora({"build", "--manifest", project.string(), "-o", out.string()});
        EXPECT_NE(run.exitCode, 0);
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            // Each search starts where the previous match began, which enforces the order. After a
            // miss, at is npos and the remaining searches fail too.
            at = run.err.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << " in\n" << run.err;
        }
        EXPECT_EQ(testing::fileText(out), "earlier");
    }
}

}  // namespace
}  // namespace pivora
