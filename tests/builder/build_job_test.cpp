/*
 * Runs whole builds of a tiny pack, mostly with fake encoders, and checks the announced steps, the
 * bytes of the file and what is left in the folder after a failure or a cancel. A test takes
 * options from fakeOptions, replaces the hooks it wants to watch or break, and only then starts
 * the build. Afterwards it compares the BuildResult with the target file and the folder's names.
 * The hooks hold references to locals of the test and to the fixture's cancel flag, so these must
 * outlive the build. Hooks can run on the build's own threads, which is why much of what they
 * share is atomic or behind a mutex.
 */
#include "builder/build_job.h"

#include <gtest/gtest.h>

#include <mutex>

#include "pack/pack_file.h"
#include "pack/pack_reader.h"
#include "platform/files.h"
#include "tests/builder/build_test_support.h"
#include "tests/builder/failing_sync.h"

namespace pivora {
namespace {

using testing::fakeOptions;
using testing::fileBytes;
using testing::TemporaryFolder;
using testing::tinyPack;
using testing::writeBytes;

// The list that the builds are measured against: steps 1 to 16 encode the large streams, 17 to 32
// the small ones, 33 saves the header, 34 to 49 save the small streams and 50 to 65 the large
// ones. Encoding and saving thus take the two sizes in opposite order.
std::vector<BuildStep> expectedSteps() {
    std::vector<BuildStep> steps;
    int n = 0;
    for (int i = 0; i < 16; ++i) steps.push_back({++n, BuildStepKind::EncodeLarge, i});
    for (int i = 0; i < 16; ++i) steps.push_back({++n, BuildStepKind::EncodeSmall, i});
    // The header belongs to no slot, hence -1.
    steps.push_back({++n, BuildStepKind::SaveHeader, -1});
    for (int i = 0; i < 16; ++i) steps.push_back({++n, BuildStepKind::SaveSmall, i});
    for (int i = 0; i < 16; ++i) steps.push_back({++n, BuildStepKind::SaveLarge, i});
    return steps;
}

// Records what the build tells, from whichever thread tells it, and checks
// that no two threads are ever inside the hooks at once.
struct Recorder {
    // Guards steps and pauses while the build runs; the tests read both without it once the build
    // has returned.
    std::mutex mutex;
    std::vector<BuildStep> steps;
    int pauses = 0;
    std::atomic<int> inside{0};
    bool overlapped = false;

    // fetch_add gives the count before the call, so anything but 0 means that another hook has not
    // left yet. The flag is only ever set, so one overlap anywhere in the build is remembered.
    void enter() { overlapped |= inside.fetch_add(1) != 0; }
    void leave() { inside.fetch_sub(1); }

    // Replaces the pause and progress hooks of the options with ones that hold `this`, so the
    // recorder must stay alive and in place until the build ends. The callbacks run between enter
    // and leave and must not throw: leave would be skipped, and every later hook would count as an
    // overlap.
    void attach(BuildOptions& options, std::function<void(int pauseCount)> onPause = {},
                std::function<void(const BuildStep&)> onStep = {}) {
        options.pause = [this, onPause] {
            enter();
            int count;
            {
                // The number is copied under the lock, so that onPause gets the count of its own
                // pause, starting at 1. The lock is released before the callback runs.
                std::lock_guard lock(mutex);
                count = ++pauses;
            }
            if (onPause) onPause(count);
            leave();
        };
        options.progress = [this, onStep](const BuildStep& step) {
            enter();
            {
                std::lock_guard lock(mutex);
                steps.push_back(step);
            }
            if (onStep) onStep(step);
            leave();
        };
    }
};

// The state each test starts from, made anew for every test and every parameter. folder must stay
// declared before target, which is built from it. The cancel flag has an effect only in tests that
// put its address into their options.
class BuildJob : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::filesystem::path target = folder / "pack.tovi";
    PackProject pack = tinyPack();
    std::atomic<bool> cancel{false};
};

// The cancel flag is attached but stays false, so a build that merely could be cancelled must run
// like any other. One pause belongs to each step, which makes 65 of both. The second and third
// builds also replace the file of the one before.
TEST_F(BuildJob, AnnouncesThe65StepsInOrderForAnyThreadCount) {
    for (const int threads : {1, 3, 16}) {
        BuildOptions options = fakeOptions(threads);
        options.cancelRequested = &cancel;
        Recorder recorder;
        recorder.attach(options);
        const BuildResult result = testing::build(pack, target, options);

        EXPECT_EQ(recorder.steps, expectedSteps()) << threads << " threads";
        EXPECT_EQ(recorder.pauses, 65) << threads;
        EXPECT_FALSE(recorder.overlapped) << threads;
        EXPECT_EQ(result.stepsDone, 65);
        EXPECT_FALSE(result.cancelled);
        EXPECT_TRUE(result.fileWritten);
        EXPECT_EQ(result.failure, BuildFailure::None);
    }
}

// The file takes each stream into its place while the others are encoded;
// an output that only appends is written in file order: the same bytes.
TEST_F(BuildJob, WritesTheSameBytesForOneAndManyThreadsPlacedOrInFileOrder) {
    // One thread with the output that fakeOptions leaves in place gives the reference for all the
    // combinations below.
    ASSERT_TRUE(testing::build(pack, target, fakeOptions(1)).fileWritten);
    const auto one = fileBytes(target);
    for (const bool places : {true, false}) {
        for (const int threads : {1, 4, 16}) {
            BuildOptions options = fakeOptions(threads);
            // No fault is set here; FaultyFile only serves to choose between placed and appended
            // writing.
            options.makeOutput = [&] { return std::make_unique<testing::FaultyFile>(testing::Faults{.places = places}); };
            ASSERT_TRUE(testing::build(pack, target, options).fileWritten);
            EXPECT_EQ(fileBytes(target), one) << threads << " threads, " << (places ? "placed" : "in file order");
        }
    }

    // And those bytes are the header block with the streams in table order.
    std::array<EncodedSizes, kSlotCount> sizes{};
    std::vector<std::uint8_t> expected;
    // The expected file is put together by hand, without the build. The header block holds the
    // sizes of all streams, so every stream must be made before the first byte is written.
    VectorSink sink(expected);
    std::vector<JpegStream> small, large;
    for (const ImageSlot& slot : pack.slots) {
        // Quality 7 here and the date 2025-03-07 below have to agree with tinyPack and the clock
        // of fakeOptions; a change there must be made here too.
        large.push_back(*testing::fakeStream(slot.picture, 7, 'L'));
        small.push_back(*testing::fakeStream(slot.picture, 7, 'S'));
        // The slot's index is taken from the stream just added: after the first push size() is 1,
        // which gives index 0.
        sizes[large.size() - 1] = {static_cast<std::uint32_t>(small.back().size()),
                                   static_cast<std::uint32_t>(large.back().size())};
    }
    writeHeaderBlock(sink, pack, sizes, {2025, 3, 7});
    // All small streams stand before all large ones in the file, although the large ones are
    // encoded first.
    for (const auto& s : small) writeImageData(sink, s);
    for (const auto& s : large) writeImageData(sink, s);
    EXPECT_EQ(one, expected);
    EXPECT_EQ(folder.names(), std::set<std::string>{"pack.tovi"});
}

// Encoders that give no full-size stream for slot 2 and run out of memory for
// the reduced stream of slot 7.
void failTwoEncodings(BuildOptions& options) {
    // The encoders know a picture by its first pixel byte, since tinyPack fills slot i with i + 1.
    // One fails by returning nothing and the other by throwing, because the build has to treat
    // both as a failed stream. Both encoders of the options are replaced, so wrappers must be put
    // on after this call.
    options.encodeLarge = [](const Picture& p, int q) -> std::optional<JpegStream> {
        if (p.pixels[0] == 3) return std::nullopt;  // slot 2
        return testing::fakeStream(p, q, 'L');
    };
    options.encodeSmall = [](const Picture& p, int q) -> std::optional<JpegStream> {
        if (p.pixels[0] == 8) throw std::bad_alloc();  // slot 7: an encoder out of memory
        return testing::fakeStream(p, q, 'S');
    };
}

// Only the failed stream of a slot is lost: slot 2 keeps its small stream and slot 7 its large
// one. A reader then finds a readable pack and reports the two streams as missing.
TEST_F(BuildJob, AFailedEncodingLeavesLengthZeroAndTheBuildGoesOn) {
    BuildOptions options = fakeOptions(4);
    failTwoEncodings(options);
    const BuildResult result = testing::build(pack, target, options);
    ASSERT_TRUE(result.fileWritten);
    for (int i = 0; i < kSlotCount; ++i) {
        EXPECT_EQ(result.largeFailed[i], i == 2) << i;
        EXPECT_EQ(result.smallFailed[i], i == 7) << i;
        EXPECT_EQ(result.sizes[i].largeSize == 0, i == 2) << i;
        EXPECT_EQ(result.sizes[i].smallSize == 0, i == 7) << i;
    }
    const auto bytes = fileBytes(target);
    PackCheck check;
    ASSERT_EQ(checkPack(packSourceFromBytes(bytes), check), PackReadError::None);
    EXPECT_EQ(check.header.sizes, result.sizes);
    // The length that follows from the sizes must be the whole file, so a failed stream of length
    // 0 leaves no gap and no filler.
    EXPECT_EQ(bytes.size(), packFileLength(result.sizes));
    EXPECT_EQ(check.large[2].problem, StreamProblem::Missing);
    EXPECT_EQ(check.small[7].problem, StreamProblem::Missing);
}

TEST_F(BuildJob, EveryStreamOrNothingMakesNoFileWhenAnEncodingFails) {
    writeBytes(target, "an earlier pack");
    BuildOptions options = fakeOptions(4);
    failTwoEncodings(options);
    options.streamFailure = StreamFailure::NoFile;
    const BuildResult result = testing::build(pack, target, options);
    EXPECT_EQ(result.failure, BuildFailure::NotEveryStream);
    EXPECT_FALSE(result.fileWritten);
    // All 32 encodings run before the build gives up, so the result names both bad streams and not
    // just the first; the header step is never reached.
    EXPECT_EQ(result.stepsDone, kEncodeStepCount);
    for (int i = 0; i < kSlotCount; ++i) {
        EXPECT_EQ(result.largeFailed[i], i == 2) << i;
        EXPECT_EQ(result.smallFailed[i], i == 7) << i;
    }
    const auto kept = fileBytes(target);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier pack");
    EXPECT_EQ(folder.names(), std::set<std::string>{"pack.tovi"});

    // With every stream there, the rule changes nothing.
    BuildOptions whole = fakeOptions(4);
    // The same option with sound encoders, over the earlier pack that is still there: this time it
    // is replaced.
    whole.streamFailure = StreamFailure::NoFile;
    EXPECT_TRUE(testing::build(pack, target, whole).fileWritten);
}

// Throws on every even step, 32 times in 65. The count goes up before the throw, so it shows that
// the hook is still called for each later step, and stepsDone must count the steps whose hook
// threw.
TEST_F(BuildJob, AProgressSinkThatThrowsEndsNeitherAThreadNorTheBuild) {
    BuildOptions options = fakeOptions(4);
    std::atomic<int> told{0};
    options.progress = [&told](const BuildStep& step) {
        ++told;
        if (step.number % 2 == 0) throw std::bad_alloc();
    };
    const BuildResult result = testing::build(pack, target, options);
    EXPECT_TRUE(result.fileWritten);
    EXPECT_EQ(result.stepsDone, kBuildStepCount);
    EXPECT_EQ(told.load(), kBuildStepCount);
}

// Both encoders of `options` count their calls into `encodings`.
void countEncodings(BuildOptions& options, std::atomic<int>& encodings) {
    // Wraps an encoder so that each call is counted before it runs, failed ones included. The
    // encoder is captured by value because the wrapper is then stored in the very option it came
    // from. The counter is captured by reference and must outlive the build.
    const auto counted = [&encodings](PictureEncoder encoder) {
        return [&encodings, encoder](const Picture& p, int q) {
            ++encodings;
            return encoder(p, q);
        };
    };
    options.encodeLarge = counted(options.encodeLarge);
    options.encodeSmall = counted(options.encodeSmall);
}

// A cancel confirmed during step `during` (0: before the build began).
struct CancelCase {
    const char* name;
    int during;
    int threads;
};

// Joins the fixture with the parameter, so each case has its own folder, pack and cancel flag.
class BuildCancel : public BuildJob, public ::testing::WithParamInterface<CancelCase> {};

// The flag is raised inside the progress hook, and the step being announced still finishes and
// counts. With `during` 5, steps 1 to 5 are told, stepsDone is 5 and five encodings have run, on
// one thread as on eight.
TEST_P(BuildCancel, NoStepStartsAfterACancelAndAnEarlierFileSurvives) {
    const CancelCase c = GetParam();
    writeBytes(target, "an earlier pack");
    BuildOptions options = fakeOptions(c.threads);
    options.cancelRequested = &cancel;
    std::atomic<int> encodings{0};
    countEncodings(options, encodings);
    Recorder recorder;
    recorder.attach(options, {}, [&](const BuildStep& step) {
        if (step.number == c.during) cancel = true;  // the user says Yes while this step runs
    });
    // Steps are numbered from 1, so the hook can never match 0; this case needs the flag raised
    // before the build starts.
    if (c.during == 0) cancel = true;

    const BuildResult result = testing::build(pack, target, options);

    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.stepsDone, c.during);
    // An ASSERT, because back() below may not be called on an empty list.
    ASSERT_EQ(recorder.steps.size(), static_cast<std::size_t>(c.during));
    if (c.during > 0) {
        EXPECT_EQ(recorder.steps.back().number, c.during);
    }
    // There are only 32 encodings, so a cancel in step 40 expects 32 and one in step 5 expects 5.
    // More would mean that a thread began encoding ahead of its announced step.
    EXPECT_EQ(encodings.load(), std::min(c.during, 32));
    // Also when every step was done: a confirmed cancel keeps the earlier file.
    EXPECT_FALSE(result.fileWritten);
    EXPECT_EQ(fileBytes(target), std::vector<std::uint8_t>(
                                     {'a', 'n', ' ', 'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'p', 'a', 'c', 'k'}));
    EXPECT_EQ(folder.names(), std::set<std::string>{"pack.tovi"});
}

// The case names become part of the test names, for which GoogleTest allows only letters, digits
// and underscores, with no name used twice.
INSTANTIATE_TEST_SUITE_P(Steps, BuildCancel,
                         ::testing::Values(CancelCase{"BeforeStep1", 0, 4}, CancelCase{"DuringStep5", 5, 1},
                                           CancelCase{"DuringStep5On8Threads", 5, 8}, CancelCase{"DuringStep40", 40, 4},
                                           CancelCase{"DuringLastStep", 65, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pause hook is where the window thread holds the build while it asks;
// a Yes given in pause `yesAt` means the work that pause stood before never
// starts: no encoding after it, no further pause, no step.
struct PauseCancelCase {
    const char* name;
    // Counts from 1, as the number Recorder hands to onPause does.
    int yesAt;
    int threads;
};

class BuildPauseCancel : public BuildJob, public ::testing::WithParamInterface<PauseCancelCase> {};

// Pause n stands before step n, so a Yes in pause 10 leaves nine steps done and nine encodings,
// and pause 10 is the last one. For pause 33, before the header, all 32 encodings have run; for
// pause 50 the count stays at 32.
TEST_P(BuildPauseCancel, AYesGivenInAPauseStartsNoMoreWork) {
    const PauseCancelCase c = GetParam();
    BuildOptions options = fakeOptions(c.threads);
    options.cancelRequested = &cancel;
    // Each encoding step is one piece of work behind one pause; pieces that
    // went past their pause before the Yes still run.
    std::atomic<int> encodings{0};
    countEncodings(options, encodings);
    Recorder recorder;
    recorder.attach(options, [&](int pauseCount) {
        if (pauseCount == c.yesAt) cancel = true;
    });
    const BuildResult result = testing::build(pack, target, options);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.stepsDone, c.yesAt - 1);
    EXPECT_EQ(recorder.steps.size(), static_cast<std::size_t>(c.yesAt - 1));
    EXPECT_EQ(recorder.pauses, c.yesAt);
    EXPECT_EQ(encodings.load(), std::min(c.yesAt - 1, kEncodeStepCount));
    // No earlier pack was written here, so the folder must end up quite empty, without even a
    // partly written file.
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(folder.names().empty());
}

INSTANTIATE_TEST_SUITE_P(Pauses, BuildPauseCancel,
                         ::testing::Values(PauseCancelCase{"FirstPause", 1, 1}, PauseCancelCase{"Pause10", 10, 1},
                                           PauseCancelCase{"Pause10On8Threads", 10, 8},
                                           PauseCancelCase{"LastEncodingOn4Threads", 32, 4},
                                           PauseCancelCase{"HeaderOn4Threads", 33, 4},
                                           PauseCancelCase{"Pause50On4Threads", 50, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both paths fail when the output is created, which comes after the encodings. The old pack at
// target is not the goal of either build; it is there to show that its neighbours are left alone.
TEST_F(BuildJob, AFileThatCannotBeCreatedIsAFailureAndLeavesNothing) {
    writeBytes(target, "old");
    std::filesystem::create_directory(folder / "a folder");
    struct Case {
        const char* name;
        std::filesystem::path path;
    };
    const Case cases[] = {
        {"path names a folder", folder / "a folder"},
        {"folder is missing", folder / "missing" / "pack.tovi"},
    };
    for (const Case& c : cases) {
        const BuildResult result = testing::build(pack, c.path, fakeOptions(2));
        EXPECT_EQ(result.failure, BuildFailure::CannotCreate) << c.name;
        EXPECT_FALSE(result.fileWritten) << c.name;
        EXPECT_FALSE(result.failureReason.empty()) << c.name;
        EXPECT_EQ(result.stepsDone, 32) << c.name;  // the encodings ran; nothing was written
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a folder"));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "a folder"));
    // The name "missing" must not appear: a build does not create the folder its target lacks.
    EXPECT_EQ(folder.names(), (std::set<std::string>{"a folder", "pack.tovi"}));
    EXPECT_EQ(fileBytes(target), std::vector<std::uint8_t>({'o', 'l', 'd'}));
}

TEST_F(BuildJob, AReadOnlyFolderKeepsItsEarlierPack) {
    const auto readOnly = folder / "read-only";
    std::filesystem::create_directory(readOnly);
    writeBytes(readOnly / "pack.tovi", "old");
    // This replaces all the permissions, so nobody keeps the right to write. The folder can still
    // be listed and its files read.
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Permissions do not bind every user, root for one, so a real attempt to create a file decides
    // whether the test means anything.
    if (std::ofstream(readOnly / "probe").is_open()) {
        std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
        GTEST_SKIP() << "this user may write into read-only folders";
    }
    const BuildResult result = testing::build(pack, readOnly / "pack.tovi", fakeOptions(2));
    // EXPECT rather than ASSERT, so that a failure here still reaches the line that gives the
    // folder its permissions back. Without write permission the files in it could not be deleted
    // afterwards.
    EXPECT_EQ(result.failure, BuildFailure::CannotCreate);
    EXPECT_FALSE(result.fileWritten);
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
    EXPECT_EQ(fileBytes(readOnly / "pack.tovi"), std::vector<std::uint8_t>({'o', 'l', 'd'}));
    // Counts the folder's entries; a second one would be a working file left beside the old pack.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(readOnly), std::filesystem::directory_iterator()), 1);
}

// A disk full in the header block or among the streams, or a write of the
// header block alone that fails, written in file order or with the streams
// placed while others are encoded (a failure then ends the build at the
// header block's step, which comes after them).
TEST_F(BuildJob, AWriteFailureIsReportedAndTheEarlierFileSurvives) {
    struct Fault {
        std::string name;
        testing::Faults faults;
    };
    // Each entry sets one fault and leaves the others at their defaults; `places` is filled in by
    // the outer loop on a copy.
    const Fault kinds[] = {{"100 bytes of room", {.room = 100}},
                           {"3000 bytes of room", {.room = 3000}},
                           {"a failed header block", {.headerFails = true}}};
    for (const bool places : {false, true}) {
        for (const Fault& kind : kinds) {
            const std::string what = kind.name + (places ? " placed" : " in file order");
            writeBytes(target, "old");
            BuildOptions options = fakeOptions(2);
            // Starts false in each round, so a true can only come from this build's output being
            // given up.
            bool abandoned = false;
            testing::Faults faults = kind.faults;
            faults.places = places;
            options.makeOutput = [&] { return std::make_unique<testing::FaultyFile>(faults, &abandoned); };
            Recorder recorder;
            recorder.attach(options);
            const BuildResult result = testing::build(pack, target, options);
            EXPECT_EQ(result.failure, BuildFailure::CannotWrite) << what;
            EXPECT_FALSE(result.fileWritten) << what;
            EXPECT_TRUE(abandoned) << what;
            EXPECT_LT(recorder.steps.size(), 65u) << "no step follows the failed one: " << what;
            // The failing step was announced before its write failed, so it counts in stepsDone
            // and is the last one told.
            EXPECT_EQ(recorder.steps.size(), static_cast<std::size_t>(result.stepsDone)) << what;
            // Here the failing step is known: 32 encodings and the header make 33. When a full
            // disk is met in file order, the step depends on how many bytes fitted, so it is left
            // open.
            if (places || kind.faults.headerFails) {
                EXPECT_EQ(result.stepsDone, kEncodeStepCount + 1) << what;
            }
            EXPECT_EQ(fileBytes(target), std::vector<std::uint8_t>({'o', 'l', 'd'})) << what;
            EXPECT_EQ(folder.names(), std::set<std::string>{"pack.tovi"}) << what;
        }
    }
}

// The file is on the disk before it takes the target's place: a disk that
// cannot sync it fails the build, and the earlier pack stays.
TEST_F(BuildJob, AFileTheDiskCannotSyncFailsTheBuild) {
    writeBytes(target, "old");
    // Has to exist before the build starts. The check on syncs() below shows that the build really
    // tried to sync.
    testing::FailingSyncs failing;
    const BuildResult result = testing::build(pack, target, fakeOptions(2));
    EXPECT_GE(failing.syncs(), 1);
    EXPECT_EQ(result.failure, BuildFailure::CannotWrite);
    EXPECT_FALSE(result.fileWritten);
    EXPECT_FALSE(result.failureReason.empty());
    // Syncing comes after the last step, so a build can have done all 65 steps and still fail.
    // Callers must go by failure and fileWritten, not by stepsDone.
    EXPECT_EQ(result.stepsDone, kBuildStepCount);
    EXPECT_EQ(fileBytes(target), std::vector<std::uint8_t>({'o', 'l', 'd'}));
    EXPECT_EQ(folder.names(), std::set<std::string>{"pack.tovi"});
}

TEST_F(BuildJob, TheDateIsReadWhenTheHeaderIsWritten) {
    // A build that starts before midnight and writes its header after it
    // carries the new day.
    BuildOptions options = fakeOptions(2);
    int clockReads = 0;
    bool headerStarted = false;
    // The header's step is announced before the clock is read. Were the date taken earlier, the
    // clock would still answer 2025-12-31.
    options.progress = [&](const BuildStep& step) { headerStarted |= step.kind == BuildStepKind::SaveHeader; };
    options.clock = [&] {
        ++clockReads;
        return headerStarted ? LocalDate{2026, 1, 1} : LocalDate{2025, 12, 31};
    };
    ASSERT_TRUE(testing::build(pack, target, options).fileWritten);
    // A single reading, so year, month and day cannot come from different days.
    EXPECT_EQ(clockReads, 1);
    const auto bytes = fileBytes(target);
    // The date starts at byte 5, with the year's low byte first: 0xEA, 0x07 is 0x07EA, which is
    // 2026. Month and day follow with one byte each.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 5, bytes.begin() + 9),
              (std::vector<std::uint8_t>{0xEA, 0x07, 0x01, 0x01}));
}

// Streams kept from a pack at the build's quality go into the file as they
// are, and their pictures are neither encoded nor loaded; at another quality
// they are encoded as any picture. A date the pack holds wins over the clock.
TEST_F(BuildJob, KeptStreamsAtTheBuildsQualityAreWrittenUnchanged) {
    const std::set<int> keptSlots{0, 5, 15};
    // The streams carry the start and end markers of a JPEG but no picture between them, so only a
    // plain copy can bring these bytes into the file. The slot number inside makes a stream in the
    // wrong place show up.
    const auto keptFor = [](int slot, int quality) {
        auto kept = std::make_shared<KeptStreams>();
        kept->small = {0xFF, 0xD8, 'k', static_cast<std::uint8_t>(slot), 0xFF, 0xD9};
        kept->large = {0xFF, 0xD8, 'K', static_cast<std::uint8_t>(slot), 1, 2, 3, 0xFF, 0xD9};
        kept->quality = quality;
        return kept;
    };
    for (const int slot : keptSlots) {
        ImageSlot& s = slotOf(pack, slot);
        s.kept = keptFor(slot, 7);
        // The test never creates this file, so the build has to take the streams from `kept`.
        s.origin = {"old.tovi", slot};
    }
    pack.date = LocalDate{2019, 11, 3};
    // Builds the expected file from the pack as it is when called, so the last check, after the
    // change to quality 8, gets the new header fields and streams. `keeps` says whether the kept
    // streams are expected in the file.
    const auto expectedFile = [&](bool keeps) {
        std::array<EncodedSizes, kSlotCount> sizes{};
        std::vector<JpegStream> small, large;
        for (int i = 0; i < kSlotCount; ++i) {
            const ImageSlot& slot = slotOf(pack, i);
            const bool kept = keeps && keptSlots.contains(i);
            large.push_back(kept ? slot.kept->large : *testing::fakeStream(slot.picture, pack.quality, 'L'));
            small.push_back(kept ? slot.kept->small : *testing::fakeStream(slot.picture, pack.quality, 'S'));
            sizes[slotIndex(i)] = {static_cast<std::uint32_t>(small.back().size()),
                                   static_cast<std::uint32_t>(large.back().size())};
        }
        std::vector<std::uint8_t> bytes;
        VectorSink sink(bytes);
        writeHeaderBlock(sink, pack, sizes, {2019, 11, 3});
        for (const auto& stream : small) writeImageData(sink, stream);
        for (const auto& stream : large) writeImageData(sink, stream);
        return bytes;
    };
    const auto encodedSlots = [&](BuildOptions& options, std::mutex& mutex, std::set<int>& encoded) {
        const auto counted = [&](PictureEncoder encoder) {
            return [&, encoder](const Picture& p, int q) {
                // Protects the set, and is held while the encoder runs, so these encodings take
                // place one at a time.
                std::lock_guard lock(mutex);
                encoded.insert(p.pixels[0] - 1);  // tinyPack fills slot i with i + 1
                return encoder(p, q);
            };
        };
        options.encodeLarge = counted(options.encodeLarge);
        options.encodeSmall = counted(options.encodeSmall);
    };
    for (const bool places : {true, false}) {
        for (const int threads : {1, 4}) {
            for (const bool loads : {false, true}) {
                const std::string what = std::to_string(threads) + " threads" + (places ? ", placed" : ", appended") +
                                         (loads ? ", pictures loaded" : "");
                BuildOptions options = fakeOptions(threads);
                options.makeOutput = [&] { return std::make_unique<testing::FaultyFile>(testing::Faults{.places = places}); };
                std::mutex mutex;
                // Two sets, because a kept slot must pass both checks: its picture is not encoded,
                // and its loader is not even called.
                std::set<int> encoded, asked;
                encodedSlots(options, mutex, encoded);
                if (loads) {
                    options.loadPicture = [&](int slot, Picture& picture, Picture&) {
                        std::lock_guard lock(mutex);
                        asked.insert(slot);
                        // The loader hands out a copy, so the pack keeps its own pictures for
                        // expectedFile and for the next rounds.
                        picture = testing::copyOf(slotOf(pack, slot).picture);
                        return true;
                    };
                }
                ASSERT_TRUE(testing::build(pack, target, options).fileWritten) << what;
                EXPECT_EQ(fileBytes(target), expectedFile(true)) << what;
                std::set<int> others;
                for (int i = 0; i < kSlotCount; ++i)
                    if (!keptSlots.contains(i)) others.insert(i);
                // Without slots 0, 5 and 15, thirteen slots remain. A set hides repeated calls, so
                // this shows which slots were encoded, not how often.
                EXPECT_EQ(encoded, others) << what;
                if (loads) EXPECT_EQ(asked, others) << what;
            }
        }
    }
    // Another quality: every picture is encoded, the kept streams go unused.
    setHeaderFields(pack, u"Tiny", u"Tester", 8);
    ASSERT_TRUE(testing::build(pack, target, fakeOptions(4)).fileWritten);
    EXPECT_EQ(fileBytes(target), expectedFile(false));
}

// buildStep must give back every entry of the list from its number alone: 40, for example, is the
// small stream of slot 6, since saving those starts at 34.
TEST(BuildSteps, NumbersMapToKindsAndSlots) {
    const auto steps = expectedSteps();
    for (const BuildStep& step : steps) EXPECT_EQ(buildStep(step.number), step);
}


// Calls runBuild directly, which ends with the finished file held in completeFile and the target
// untouched. finishPackFile then settles it either way, and giving the file up is reported as a
// cancel.
TEST_F(BuildJob, ACompleteFileLeftToTheCallerTakesItsPlaceOnlyWhenTheCallerSaysSo) {
    for (const bool putInPlace : {true, false}) {
        SCOPED_TRACE(putInPlace ? "put in place" : "given up");
        writeBytes(target, "an earlier pack");
        BuildOptions options = fakeOptions(4);
        BuildResult result = runBuild(pack, target, options);
        ASSERT_NE(result.completeFile, nullptr);
        EXPECT_FALSE(result.fileWritten);
        // "an earlier pack" is 15 bytes long, so the size alone tells the old file from a new one.
        EXPECT_EQ(fileBytes(target).size(), 15u);  // not yet in place
        finishPackFile(result, putInPlace);
        EXPECT_EQ(result.completeFile, nullptr);
        EXPECT_EQ(result.fileWritten, putInPlace);
        EXPECT_EQ(result.cancelled, !putInPlace);
        EXPECT_EQ(fileBytes(target).size() == 15u, !putInPlace);
        // Holds in both rounds: the held file has either taken the target's place or is gone.
        EXPECT_EQ(folder.names(), std::set<std::string>{"pack.tovi"});
    }
}

}  // namespace
}  // namespace pivora
