// Building from the main window: the checks, the save dialog, the progress
// window, the cancel question and the closing messages.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/build_window.h"
#include "app/ids.h"
#include "app/main_loop.h"
#include "builder/build_job.h"
#include "core/text.h"
#include "desktop_fixture.h"
#include "pack/pack_project.h"
#include "pack/pack_reader.h"
#include "platform/qt/registry.h"

namespace pivora::test {
namespace {

constexpr ControlId kProgressLabel{7}, kProgressBar{6}, kProgressCancel{8};

std::map<std::string, std::string> buildTexts() {
    auto texts = englishTexts();
    texts.insert({{"tReqMISSINGIMAGES", "Fill all sixteen slots."}, {"tReqSAVEFILE", "Save the pack"},
                  {"tReqSAVEPATTERN", "All files|*.*|Packs|*.tovi"}, {"tReqFILEEXISTS", "Replace the file?"},
                  {"tReqCANCEL", "Stop the build?"}, {"tReqCANCELLED", "Stopped; no pack file was written."},
                  {"tReqFINISHED", "The pack is built."}, {"tReqSAVEFAILED", "The pack file could not be written."},
                  {"tBuildTITLE", "Building"}, {"tBuildPROCESS", "Progress"}, {"tGenCANCEL", "Cancel"},
                  {"tBuildENCODINGLARGE", "Encoding large "}, {"tBuildENCODINGSMALL", "Encoding small "},
                  {"tBuildSAVINGHEADER", "Saving the header"}, {"tBuildSAVINGSMALL", "Saving small "},
                  {"tBuildSAVINGLARGE", "Saving large "}});
    return texts;
}

// Answers every message box that appears while it lives with the button
// (OK where there is none such), noting their texts and whether the progress window was gone and the main window enabled then.
class Answerer {
public:
    explicit Answerer(QMessageBox::StandardButton button) {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            texts.append(box->text());
            progressGoneAndMainEnabled.push_back(!windowExists(kProgressWindow) && isWindowEnabled(kMainWindow));
            // A box without that button (the closing message) is answered OK.
            QAbstractButton* b = box->button(button) ? box->button(button) : box->button(QMessageBox::Ok);
            if (b) b->click();
        });
        timer_.start(5);
    }
    QStringList texts;
    std::vector<bool> progressGoneAndMainEnabled;

private:
    QTimer timer_;
};

class BuildWindowTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        writeLanguage(languagesFolder, "en_GB", "English", buildTexts());
        target = programFolder.native + "/out/pack.tovi";
        std::filesystem::create_directories(programFolder.native + "/out");
        // The worker waits at `holdAt` until the test lets it go on.
        state->watchBuildStep = [this](int step) {
            std::unique_lock lock(mutex);
            if (step != holdAt) return;
            waiting = true;
            changed.notify_all();
            changed.wait(lock, [&] { return !waiting; });
        };
        state->watchBuildRelease = [this](bool cancelConfirmed) { releases.push_back(cancelConfirmed); };
    }
    void TearDown() override {
        letGo();
        DesktopTest::TearDown();
    }

    // A pack whose sixteen slots hold small pictures (quick to encode).
    void startWithFullPack(int filled = kSlotCount) {
        ASSERT_TRUE(start());
        setHeaderFields(state->pack.pack, u"Beach", u"Ann", 5);
        state->pack.isOpen = true;
        for (int i = 0; i < filled; ++i) {
            Picture p = allocatePicture(80, 45, 24);
            std::fill_n(p.pixels.get(), p.byteCount(), static_cast<std::uint8_t>(i * 15));
            fillSlot(state->pack.pack, i, std::move(p), u"slot" + asciiToUtf16(std::to_string(i)));
        }
    }
    // Waits until the worker is held at `holdAt`, handling what the window gets
    // meanwhile; a build that ended without getting there stops the wait. A
    // count of turns would be a clock, which a busy machine outruns.
    void waitForHeldStep() {
        while (isBuilding(*state)) {
            {
                std::lock_guard lock(mutex);
                if (waiting) break;
            }
            dispatchQueued();
        }
        dispatchQueued();
        std::lock_guard lock(mutex);
        ASSERT_TRUE(waiting) << "the build did not reach step " << holdAt;
    }
    void letGo() {
        {
            std::lock_guard lock(mutex);
            waiting = false;
            holdAt = -1;
        }
        changed.notify_all();
    }
    // Handles events until the build has ended and its message is answered.
    void runToTheEnd() {
        EventWatchdog watchdog(std::chrono::seconds(120), "the build to end");
        while (state->build && !watchdog.fired()) {
            const Event e = waitEvent();
            if (!isWatchdogEvent(e)) dispatch(*state, e);
        }
    }
    void writeEarlierFile() { std::ofstream(target, std::ios::binary) << "an earlier pack"; }
    bool earlierFileUntouched() const { return fileText(target) == "an earlier pack"; }
    // The whole file is there (its streams are of small pictures, so only the
    // length is checked against the header's tables).
    bool completePackAtTarget() const {
        const std::string bytes = fileText(target);
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        PackCheck check;
        return checkPack(packSourceFromBytes({data, bytes.size()}), check) == PackReadError::None &&
               check.fileSize == check.expectedSize && check.header.comments[15].starts_with(u"slot15");
    }
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(programFolder.native + "/out"))
            names.push_back(e.path().filename().string());
        return names;
    }

    std::string target;
    std::mutex mutex;
    std::condition_variable changed;
    int holdAt = -1;
    bool waiting = false;
    // Each time the worker held by the cancel question was let go: whether a
    // cancel was confirmed by then.
    std::vector<bool> releases;
};

TEST(ProposedPackFile, TakesTheTextAfterTheLastBackslashUnlessItCannotBeAName) {
    struct Case {
        const char* name;
        std::u16string title, proposed, folder;
    };
    const Case cases[] = {
        {"plain title", u"Beach", u"Beach", u""},
        {"dots and spaces", u"my.pack 2", u"my.pack 2", u""},
        {"after the last backslash", u"C:\\packs\\Beach", u"Beach", u"C:\\packs"},
        {"a colon", u"Beach: day", u"", u""},
        {"a slash", u"a/b", u"", u""},
        {"a control character", u"Beach\tday", u"", u""},
        {"empty", u"", u"", u""},
        {"ends in a backslash", u"packs\\", u"", u"packs"},
    };
    for (const Case& c : cases) {
        const ProposedFile f = proposedPackFile(c.title);
        EXPECT_EQ(f.name, c.proposed) << c.name;
        EXPECT_EQ(f.folder, c.folder) << c.name;
    }
}

TEST_F(BuildWindowTest, FifteenSlotsAreRefusedWithoutADialog) {
    startWithFullPack(15);
    Answerer answerer(QMessageBox::Ok);
    dispatch(*state, commandEvent(kMainWindow, kCommandBuild));
    EXPECT_EQ(answerer.texts, QStringList{QStringLiteral("Fill all sixteen slots.")});
    EXPECT_FALSE(isBuilding(*state));
    EXPECT_TRUE(folderNames().empty());
}

TEST_F(BuildWindowTest, TheSaveDialogGivesTheNameItsExtensionAndAsksBeforeReplacing) {
    startWithFullPack();
    QString selectedFilter;
    answerNextFileDialog(QString::fromStdString(programFolder.native + "/out/pack"), &selectedFilter);
    dispatch(*state, commandEvent(kMainWindow, kCommandBuild));
    EXPECT_TRUE(selectedFilter.startsWith(QStringLiteral("Packs")));
    ASSERT_TRUE(isBuilding(*state));
    EXPECT_FALSE(isWindowEnabled(kMainWindow));
    {
        Answerer answerer(QMessageBox::Ok);
        runToTheEnd();
        EXPECT_EQ(answerer.texts, QStringList{QStringLiteral("The pack is built.")});
        EXPECT_EQ(answerer.progressGoneAndMainEnabled, std::vector<bool>{true});
    }
    EXPECT_TRUE(completePackAtTarget());

    // The same name again: No changes nothing, Yes builds over it.
    writeEarlierFile();
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        answerNextFileDialog(QString::fromStdString(target));
        Answerer answerer(answer);
        dispatch(*state, commandEvent(kMainWindow, kCommandBuild));
        ASSERT_FALSE(answerer.texts.isEmpty());
        EXPECT_EQ(answerer.texts.front(), QStringLiteral("Replace the file?"));
        EXPECT_EQ(isBuilding(*state), answer == QMessageBox::Yes);
        EXPECT_TRUE(earlierFileUntouched());  // not before the build is done
        runToTheEnd();
    }
    EXPECT_TRUE(completePackAtTarget());
    EXPECT_EQ(folderNames(), std::vector<std::string>{"pack.tovi"});
}

// The label and the bar show one and the same step, pictures counted 1 to
// 16, the writing steps too.
TEST_F(BuildWindowTest, TheProgressWindowShowsEachStepAndItsNumber) {
    struct Held {
        int step;
        std::u16string_view text;
    };
    constexpr Held kHeld[] = {{1, u"Encoding large 1"},  {16, u"Encoding large 16"}, {17, u"Encoding small 1"},
                              {32, u"Encoding small 16"}, {33, u"Saving the header"},  {34, u"Saving small 1"},
                              {50, u"Saving large 1"},    {65, u"Saving large 16"}};
    startWithFullPack();
    holdAt = kHeld[0].step;
    ASSERT_TRUE(startBuildTo(*state, utf8ToUtf16(target)));
    EXPECT_EQ(windowTitle(kProgressWindow), u"Building");
    EXPECT_EQ(clientSize(kProgressWindow), (Size{700, 140}));
    for (std::size_t i = 0; i < std::size(kHeld); ++i) {
        waitForHeldStep();
        EXPECT_EQ(controlText(kProgressWindow, kProgressLabel), kHeld[i].text);
        EXPECT_EQ(controlValue(kProgressWindow, kProgressBar), kHeld[i].step);
        {
            std::lock_guard lock(mutex);
            waiting = false;
            holdAt = i + 1 < std::size(kHeld) ? kHeld[i + 1].step : -1;
        }
        changed.notify_all();
    }
    Answerer answerer(QMessageBox::Ok);
    runToTheEnd();
    EXPECT_EQ(answerer.texts, QStringList{QStringLiteral("The pack is built.")});
}

// A cancel confirmed while step `during` runs keeps the earlier file, also
// during the last step.
TEST_F(BuildWindowTest, ACancelConfirmedAtAnyStepKeepsTheEarlierFile) {
    startWithFullPack();
    for (const int during : {5, 40, 65}) {
        SCOPED_TRACE(during);
        writeEarlierFile();
        releases.clear();  // the last build's end lets its worker go too
        holdAt = during;
        ASSERT_TRUE(startBuildTo(*state, utf8ToUtf16(target)));
        waitForHeldStep();
        {
            Answerer answerer(QMessageBox::Yes);
            // The close box asks as the Cancel button does; the window stays open.
            dispatch(*state, during == 40 ? windowEvent(kProgressWindow, EventKind::CloseRequest)
                                          : controlEvent(kProgressWindow, kProgressCancel, ControlEventType::Clicked));
            EXPECT_EQ(answerer.texts, QStringList{QStringLiteral("Stop the build?")});
            EXPECT_TRUE(windowExists(kProgressWindow));
            // The Yes is there before the worker may go on to another step.
            EXPECT_EQ(releases, std::vector<bool>{true});
        }
        letGo();
        Answerer answerer(QMessageBox::Ok);
        runToTheEnd();
        EXPECT_EQ(answerer.texts, QStringList{QStringLiteral("Stopped; no pack file was written.")});
        EXPECT_TRUE(earlierFileUntouched());
        EXPECT_EQ(folderNames(), std::vector<std::string>{"pack.tovi"});
    }
}

TEST_F(BuildWindowTest, ACancelAnsweredNoLetsTheBuildFinish) {
    startWithFullPack();
    holdAt = 20;
    ASSERT_TRUE(startBuildTo(*state, utf8ToUtf16(target)));
    waitForHeldStep();
    {
        Answerer answerer(QMessageBox::No);
        dispatch(*state, controlEvent(kProgressWindow, kProgressCancel, ControlEventType::Clicked));
    }
    EXPECT_EQ(releases, std::vector<bool>{false});
    letGo();
    Answerer answerer(QMessageBox::Ok);
    runToTheEnd();
    EXPECT_EQ(answerer.texts, QStringList{QStringLiteral("The pack is built.")});
    EXPECT_TRUE(completePackAtTarget());
}

// The build ends while the question is open: Yes still cancels, truthfully.
TEST_F(BuildWindowTest, ABuildFinishedBehindAnOpenQuestionWaitsAndYesStillCancels) {
    startWithFullPack();
    writeEarlierFile();
    ASSERT_TRUE(startBuildTo(*state, utf8ToUtf16(target)));
    // The worker finishes and posts BuildFinished, which is not handled yet.
    EventWatchdog watchdog(std::chrono::seconds(120), "BuildFinished");
    std::vector<Event> held;
    for (;;) {
        const Event e = waitEvent();
        if (isWatchdogEvent(e)) break;
        if (e.kind == EventKind::BuildFinished) {
            held.push_back(e);
            break;
        }
        dispatch(*state, e);
    }
    ASSERT_EQ(held.size(), 1u);
    {
        Answerer answerer(QMessageBox::Yes);
        dispatch(*state, controlEvent(kProgressWindow, kProgressCancel, ControlEventType::Clicked));
    }
    Answerer answerer(QMessageBox::Ok);
    dispatch(*state, held[0]);
    EXPECT_EQ(answerer.texts, QStringList{QStringLiteral("Stopped; no pack file was written.")});
    EXPECT_TRUE(earlierFileUntouched());
    EXPECT_EQ(folderNames(), std::vector<std::string>{"pack.tovi"});
}

TEST_F(BuildWindowTest, ATargetThatCannotBeWrittenSaysSoAndKeepsThePack) {
    startWithFullPack();
    std::filesystem::create_directories(programFolder.native + "/out/folder.tovi");
    for (const std::string& path : {programFolder.native + "/out/folder.tovi", programFolder.native + "/gone/pack.tovi"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(startBuildTo(*state, utf8ToUtf16(path)));
        Answerer answerer(QMessageBox::Ok);
        runToTheEnd();
        ASSERT_EQ(answerer.texts.size(), 1);
        EXPECT_TRUE(answerer.texts[0].startsWith(QStringLiteral("The pack file could not be written.")));
        EXPECT_TRUE(isWindowEnabled(kMainWindow));
        EXPECT_EQ(filledSlotCount(state->pack.pack), kSlotCount);  // the pack is all there, to build again
    }
    EXPECT_EQ(folderNames(), std::vector<std::string>{"folder.tovi"});
}


TEST_F(BuildWindowTest, TheWindowWritesTheBytesTheBuildJobWritesAlone) {
    startWithFullPack();
    ASSERT_TRUE(startBuildTo(*state, utf8ToUtf16(target)));
    Answerer answerer(QMessageBox::Ok);
    runToTheEnd();
    const std::string alone = programFolder.native + "/out/alone.tovi";
    BuildResult result = runBuild(state->pack.pack, alone, BuildOptions{});
    finishPackFile(result, true);
    ASSERT_TRUE(result.fileWritten);
    EXPECT_EQ(fileText(target), fileText(alone));  // the same day's date in both
}

}  // namespace
}  // namespace pivora::test
