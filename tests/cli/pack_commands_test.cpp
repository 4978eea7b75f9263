// pivora build / inspect / extract, run as the program runs them: in the
// test's own process, and as a child process where signals, memory limits or
// another user are what is tested.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "tests/cli/run_pivora.h"
#include "core/byte_order.h"
#include "core/text.h"
#include "pack/pack_file.h"
#include "pack/pack_project.h"
#include "platform/files.h"
#include "codecs/picture_codec.h"
#include "tests/support/files.h"
#include "tests/support/picture_files.h"

namespace pivora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing::CommandRun;
using testing::pivora;

// A picture of one colour per row band, as a PNG (tiny on disk, quick to encode).
void writePng(const fs::path& path, int width, int height, std::uint8_t shade, bool alpha) {
    // ASSERT_NE ends a function with a bare return, so this helper has to return void. That return
    // leaves writePng alone: whoever called it goes on.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    // Level 1 is zlib's quickest setting. The pixels repeat along a row, so even this level packs
    // them small, and seventeen large pictures are made without a long wait.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // libpng takes its settings before this call: the compression level and the image header have
    // to be in place here, and from here on it expects exactly `height` rows.
    png_write_info(png, info);
    const int channels = alpha ? 4 : 3;
    // One row buffer serves the whole picture. The loop below rewrites every pixel of it before
    // the row is handed on, so nothing of the row before shows through.
    std::vector<png_byte> row(static_cast<std::size_t>(width * channels));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            png_byte* p = &row[static_cast<std::size_t>(x * channels)];
            p[0] = shade;
            // Integer division makes the bands: with a height of 2160, row 0 gives 0 and row 2159
            // gives 550545 / 2160 = 254, so the green value goes up by one about every 8.5 rows
            // and stays within a byte.
            p[1] = static_cast<png_byte>(y * 255 / height);
            // Red and blue add up to 255, which gives pictures of different shades different
            // colours: shade 15 has blue 240, shade 225 has blue 30.
            p[2] = static_cast<png_byte>(255 - shade);
            // The left half is opaque and the right half fully transparent, so a picture with
            // alpha holds both extremes.
            if (alpha) p[3] = static_cast<png_byte>(x < width / 2 ? 255 : 0);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    // The PNG writer holds the FILE pointer it was given, so it is destroyed first and the file
    // closed after it; closing also flushes what stdio still buffers.
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

using testing::fileBytes;

// Sixteen full-size pictures (slot 5 with transparency) and a small one, made once.
class PackCommands : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the tests built on this fixture share one
    // folder and its pictures. A test that adds files there has to pick names no other test uses,
    // or remove them again, because several tests list folders or check that a name is absent.
    static void SetUpTestSuite() {
        std::random_device random;
        // The random number keeps two test runs on one machine out of each other's folder. The
        // path lives on the heap so that it is made here and released in TearDownTestSuite, not at
        // program start and exit.
        folder_ = new fs::path(fs::temp_directory_path() / ("pivora-cli-test-" + std::to_string(random())));
        fs::create_directories(*folder_);
        for (int i = 0; i < 16; ++i) {
            // Shades run from 0 to 15 * 15 = 225 and so fit a byte. Index 4 is slot 5, the one
            // picture written with an alpha channel.
            writePng(*folder_ / pictureName(i), 3840, 2160, static_cast<std::uint8_t>(i * 15), i == 4);
        }
        // Half the needed width and height: the well-formed picture that tests put in a slot to
        // have it refused for its size.
        writePng(*folder_ / "beach.png", 1920, 1080, 99, false);
    }
    static void TearDownTestSuite() {
        // The overload with an error code does not throw, so a file that cannot be removed neither
        // fails the suite nor skips the delete below.
        std::error_code ec;
        fs::remove_all(*folder_, ec);
        delete folder_;
    }
    // Takes an index from 0 and gives a name counted from 1, as slots are: pictureName(0) is
    // "picture-1.png" and belongs to slot 1. Mixing up the two counts is the easiest mistake to
    // make in these tests.
    static std::string pictureName(int i) { return "picture-" + std::to_string(i + 1) + ".png"; }
    static fs::path folder() { return *folder_; }
    // Full paths in slot order. Callers get their own vector and overwrite single entries to plant
    // a bad picture, so the list must be built anew on each call.
    static std::vector<std::string> pictures() {
        std::vector<std::string> out;
        for (int i = 0; i < 16; ++i) out.push_back((*folder_ / pictureName(i)).string());
        return out;
    }
    // Builds the argument list of one build command: the word "build", the options, then the
    // pictures. The order of `pics` matters, since the first path becomes slot 1 and the sixteenth
    // slot 16.
    static std::vector<std::string> buildArgs(std::vector<std::string> options, std::vector<std::string> pics) {
        std::vector<std::string> args{"build"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), pics.begin(), pics.end());
        return args;
    }

    // Null until SetUpTestSuite has run. folder() and pictures() dereference it, so they may be
    // called from test bodies but not from static initialisers.
    static fs::path* folder_;
};
fs::path* PackCommands::folder_ = nullptr;

// One pack is carried through the three commands: build makes it, the JSON report of inspect is
// checked against what was asked for, and the files extract writes are checked against the lengths
// in that report. A mismatch at any stage shows which two commands disagree.
TEST_F(PackCommands, SixteenPicturesBuildAPackThatInspectsAsCompleteAndExtracts) {
    // Named without a suffix on purpose: the check for holiday.tovi below shows that build adds
    // it.
    const fs::path out = folder() / "holiday";
    const CommandRun build =
        pivora(buildArgs({"-o", out.string(), "--title", "Holiday", "--quality", "3", "--threads", "4"}, pictures()));
    ASSERT_EQ(build.exitCode, 0) << build.err;
    // Pictures are counted 1 to 16, as the slots are.
    EXPECT_NE(build.err.find("step 1/65: encoding full-size picture 1\n"), std::string::npos);
    // Reduced picture 1 at step 17 means that the sixteen full-size encodings were counted first,
    // 16 + 1 = 17. The thread count of 4 must not change this numbering, as the step numbers are
    // compared literally.
    EXPECT_NE(build.err.find("step 17/65: encoding reduced picture 1\n"), std::string::npos);
    EXPECT_NE(build.err.find("step 65/65: writing full-size picture 16\n"), std::string::npos);
    // Catches a count that starts at 0 in any step line; "picture 10" does not match, because a 1
    // follows the space there.
    EXPECT_EQ(build.err.find("picture 0"), std::string::npos);
    ASSERT_TRUE(fs::exists(folder() / "holiday.tovi"));

    const CommandRun inspect = pivora({"inspect", (folder() / "holiday.tovi").string(), "--json"});
    ASSERT_EQ(inspect.exitCode, 0) << inspect.err;
    // Text that is not JSON makes parse throw, which the test framework reports as a failure of
    // this test. Only standard output is parsed, so messages on standard error cannot spoil it.
    const json report = json::parse(inspect.out);
    EXPECT_TRUE(report["complete"].get<bool>()) << report["problems"].dump();
    EXPECT_EQ(report["title"], "Holiday");
    EXPECT_EQ(report["author"], "");
    EXPECT_EQ(report["packageType"], "3RD PARTY PACKAGE");
    // Asserted, not just expected: the report is const, and indexing a const JSON array past its
    // end is undefined, so slots[15] below must be known to exist.
    ASSERT_EQ(report["slots"].size(), 16u);
    // No comment was given on the command line, so the slot carries the file name of its picture
    // without the folder.
    EXPECT_EQ(report["slots"][0]["comment"], "picture-1.png");
    EXPECT_EQ(report["slots"][15]["comment"], "picture-16.png");
    // Index 4 is the picture with transparency, so these lines also show that it was encoded at
    // both sizes: 3840 / 5 = 768 wide for the reduced one.
    EXPECT_EQ(report["slots"][4]["small"]["width"], 768);
    EXPECT_EQ(report["slots"][4]["large"]["height"], 2160);
    EXPECT_EQ(report["slots"][4]["large"]["frame"], "SOF0");  // quality 3 is baseline
    // Starts from the 2377 bytes in front of the first stream and adds the 32 stream lengths.
    // Equality with the file size further down means that the pack has no gap between streams and
    // nothing after the last one.
    std::uint64_t sum = 2377;
    for (const auto& key : {"smallSizes", "largeSizes"}) {
        ASSERT_EQ(report[key].size(), 16u);
        for (const auto& n : report[key]) {
            EXPECT_GT(n.get<std::uint64_t>(), 0u);
            sum += n.get<std::uint64_t>();
        }
    }
    EXPECT_EQ(report["fileSize"].get<std::uint64_t>(), sum);

    // Neither "extracted" nor "deeper" exists yet, so extract has to make both levels itself.
    const fs::path extracted = folder() / "extracted" / "deeper";
    const CommandRun extract = pivora({"extract", (folder() / "holiday.tovi").string(), "-d", extracted.string()});
    ASSERT_EQ(extract.exitCode, 0) << extract.err;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(extracted)) names.insert(e.path().filename().string());
    // Sixteen slots with a reduced and a full-size stream each give 16 * 2 = 32 files.
    EXPECT_EQ(names.size(), 32u);
    // File names carry the slot in two digits counted from 1, whereas the report's arrays count
    // from 0: slot16 goes with largeSizes[15] and slot01 with smallSizes[0].
    const auto large = fileBytes(extracted / "slot16-large.jpg");
    EXPECT_EQ(large.size(), report["largeSizes"][15].get<std::size_t>());
    // FF D8 is the marker a JPEG starts with. Together with the matching size it shows that the
    // stream was copied from its right place in the pack and not shifted by a few bytes.
    EXPECT_EQ(large[0], 0xFF);
    EXPECT_EQ(large[1], 0xD8);
    EXPECT_EQ(fileBytes(extracted / "slot01-small.jpg").size(), report["smallSizes"][0].get<std::size_t>());
}

// The same round trip as with command-line pictures, but with the texts, the quality and the
// picture list taken from a JSON file. Only the manifest and the output are named on the command
// line.
TEST_F(PackCommands, AManifestGivesCommentsAndPathsRelativeToItsFolder) {
    json manifest{{"title", "Manifest"}, {"author", "Ann"}, {"quality", 1}};
    json list = json::array();
    for (int i = 0; i < 16; ++i) {
        // A bare file name. It can be found only if the build resolves it against the folder of
        // pack.json, since the pictures lie there and the test does not change the current folder.
        json entry{{"path", pictureName(i)}};
        // A single entry brings its own comment; the checks below compare it with its neighbour,
        // which falls back to the file name.
        if (i == 2) entry["comment"] = "a comment of my own";
        list.push_back(entry);
    }
    manifest["pictures"] = list;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the build opens the file. The same idiom is used throughout these tests.
    std::ofstream(folder() / "pack.json") << manifest.dump();

    const fs::path out = folder() / "from-manifest.tovi";
    const CommandRun build = pivora({"build", "--manifest", (folder() / "pack.json").string(), "-o", out.string()});
    ASSERT_EQ(build.exitCode, 0) << build.err;
    const CommandRun inspect = pivora({"inspect", out.string(), "--json"});
    const json report = json::parse(inspect.out);
    EXPECT_TRUE(report["complete"].get<bool>());
    EXPECT_EQ(report["author"], "Ann");
    EXPECT_EQ(report["slots"][2]["comment"], "a comment of my own");
    EXPECT_EQ(report["slots"][3]["comment"], "picture-4.png");
    EXPECT_EQ(report["slots"][0]["large"]["frame"], "SOF1");  // quality 1: extended sequential
}

// Runs a table of builds that must each fail for one stated reason. After each of them the old
// file at `out` must be untouched and no encoding step may have been announced; after the table,
// no stray pack, folder or temporary name may exist.
TEST_F(PackCommands, BadInputIsRefusedAndAnExistingPackSurvives) {
    const fs::path out = folder() / "kept.tovi";
    // "an earlier pack" is 15 bytes long, which is the number compared after each case. A size of
    // 15 is enough to tell it from a real pack, whose header alone is far longer.
    std::ofstream(out) << "an earlier pack";
    auto withBeach = pictures();
    withBeach[6] = (folder() / "beach.png").string();
    auto fifteen = pictures();
    fifteen.pop_back();
    // One more than the 32 UTF-16 units that fit a title or an author.
    const std::string thirtyThree(33, 't');
    // The last four bytes are one character beyond U+FFFF, which takes two units in UTF-16. With
    // one more "t" the title has 32 characters and 35 bytes but 30 + 2 + 1 = 33 units, so the
    // message expected for that case can come only from counting units.
    const std::string thirtyTwoAstral = std::string(30, 't') + "\xF0\x9F\x98\x80";  // 30 + 2 units: fits

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    // Building this table only puts strings together, so the symbolic links that some rows name
    // may be made after it, as long as that is before the loop runs.
    const Case cases[] = {
        {"a 1920 x 1080 picture", buildArgs({"-o", out.string(), "--title", "T"}, withBeach),
         "beach.png: 1920 × 1080, a picture must be 3840 × 2160"},
        {"a missing picture",
         buildArgs({"-o", out.string(), "--title", "T"},
                   [&] {
                       auto p = pictures();
                       p[0] = (folder() / "nowhere.png").string();
                       return p;
                   }()),
         "nowhere.png"},
        {"title of 33 units", buildArgs({"-o", out.string(), "--title", thirtyThree}, pictures()), "33 UTF-16 units"},
        {"author of 33 units", buildArgs({"-o", out.string(), "--title", "T", "--author", thirtyThree}, pictures()),
         "33 UTF-16 units"},
        {"astral title of 33 units", buildArgs({"-o", out.string(), "--title", thirtyTwoAstral + "t"}, pictures()),
         "33 UTF-16 units"},
        {"empty title", buildArgs({"-o", out.string(), "--title", ""}, pictures()), "must not be empty"},
        {"no title", buildArgs({"-o", out.string()}, pictures()), "a title is needed"},
        {"fifteen pictures", buildArgs({"-o", out.string(), "--title", "T"}, fifteen), "exactly 16 pictures"},
        {"quality 11", buildArgs({"-o", out.string(), "--title", "T", "--quality", "11"}, pictures()), "quality"},
        {"output names a folder",
         buildArgs({"-o", (folder() / "extracted").string() + "/", "--title", "T"}, pictures()), "folder"},
        {"output folder missing", buildArgs({"-o", (folder() / "no" / "p.tovi").string(), "--title", "T"}, pictures()),
         "does not exist"},
        {"output folder is a loop of links",
         buildArgs({"-o", (folder() / "loop-a" / "p.tovi").string(), "--title", "T"}, pictures()),
         "the folder " + (folder() / "loop-a").string() + " cannot be used: Too many levels of symbolic links"},
        {"output folder is a file", buildArgs({"-o", (out / "p.tovi").string(), "--title", "T"}, pictures()),
         out.string() + " is not a folder"},
        {"output under /proc", buildArgs({"-o", "/proc/self/p.tovi", "--title", "T"}, pictures()),
         "/proc/self/p.tovi: /proc/self shows the system's state (as /proc and /sys do); no pack can be written there"},
        {"output under /sys", buildArgs({"-o", "/sys/kernel/p.tovi", "--title", "T"}, pictures()),
         "/sys/kernel shows the system's state"},
        {"output is a link into /proc",
         buildArgs({"-o", (folder() / "into-proc.tovi").string(), "--title", "T"}, pictures()),
         "into-proc.tovi: /proc/self shows the system's state"},
        {"output is the folder itself", buildArgs({"-o", (folder() / ".").string(), "--title", "T"}, pictures()),
         "names a folder"},
        {"output is the folder above", buildArgs({"-o", (folder() / "..").string(), "--title", "T"}, pictures()),
         "names a folder"},
        {"output is the current folder", buildArgs({"-o", ".", "--title", "T"}, pictures()), "names a folder"},
        {"output name too long for the file system",
         buildArgs({"-o", (folder() / std::string(300, 'n')).string(), "--title", "T"}, pictures()),
         "cannot be written there: File name too long"},
        {"output is a link into a missing folder",
         buildArgs({"-o", (folder() / "dangling-elsewhere.tovi").string(), "--title", "T"}, pictures()),
         "cannot be written there: No such file or directory"},
    };
    // Points to a file in a folder that does not exist, and nothing may create that folder; a
    // check after the loop makes sure.
    fs::create_symlink(folder() / "no-such-folder" / "p.tovi", folder() / "dangling-elsewhere.tovi");
    fs::create_symlink("/proc/self/p.tovi", folder() / "into-proc.tovi");
    // A relative link target is resolved from the folder that holds the link, so these two links
    // lead to each other, and the kernel gives up on the chain with the "Too many levels" error
    // that the table expects.
    fs::create_symlink("loop-b", folder() / "loop-a");
    fs::create_symlink("loop-a", folder() / "loop-b");
    for (const Case& c : cases) {
        const CommandRun run = pivora(c.args);
        EXPECT_NE(run.exitCode, 0) << c.name;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        // Checked after each case, including those whose output lies elsewhere, so a run that
        // wrote to the wrong place would be noticed at once.
        EXPECT_EQ(fileBytes(out).size(), 15u) << c.name;
        // Refused before any picture was read or encoded.
        EXPECT_EQ(run.err.find("step 1/"), std::string::npos) << c.name;
    }
    // These are names that a build would create if it put the suffix after a folder's name and
    // carried on: "extracted" would become "extracted.tovi", and "." would become "..tovi".
    EXPECT_FALSE(fs::exists(folder() / "extracted.tovi"));
    EXPECT_FALSE(fs::exists(folder() / "..tovi"));
    EXPECT_FALSE(fs::exists(folder().parent_path() / "...tovi"));
    EXPECT_FALSE(fs::exists("..tovi"));
    EXPECT_FALSE(fs::exists(folder() / "no-such-folder"));
    for (const auto& e : fs::directory_iterator(folder())) {
        // rfind with position 0 tests only for a prefix: it gives 0 when the name starts with
        // ".kept" and npos otherwise. Temporary names begin with a dot and the name of the output,
        // so this looks for what a failed build of kept.tovi would leave.
        EXPECT_EQ(e.path().filename().string().rfind(".kept", 0), std::string::npos) << "a temporary file was left";
    }
}

// The pictures are decoded while the first ones are already encoded; bad ones
// anywhere among them are each named, in slot order, before "nothing was
// written", whatever the number of threads, and no step is shown.
TEST_F(PackCommands, EveryBadPictureIsNamedAndNoStepIsShown) {
    // The bad pictures sit in slots 1, 8 and 16, with good ones between them, and each is bad in
    // another way: missing, of the wrong size, and not a picture at all.
    const fs::path out = folder() / "bad-pictures.tovi";
    auto pics = pictures();
    pics[0] = (folder() / "nowhere.png").string();
    pics[7] = (folder() / "beach.png").string();
    const fs::path notPicture = folder() / "not-a-picture.png";
    std::ofstream(notPicture) << "plain text";
    pics[15] = notPicture.string();
    // The whole error output, compared for equality below. One more line, such as an announced
    // step, or two lines in another order would fail the test, which a search for parts of it
    // would miss.
    const std::string expected = "pivora: " + pics[0] + ": the file does not exist\n" + "pivora: " + pics[7] +
                                 ": 1920 × 1080, a picture must be 3840 × 2160\n" + "pivora: " + pics[15] +
                                 ": not a BMP, PNG or JPEG picture\n" + "pivora: nothing was written\n";
    // With one thread the pictures are handled one after another, with more of them a later
    // picture may fail before an earlier one. The expected text is the same for each count, so the
    // order of the messages must come from the slots and not from who finishes first.
    for (const char* threads : {"1", "3", "16", "0"}) {
        // Written again for each thread count, so that a run which damaged the file cannot hide
        // behind the run before it.
        std::ofstream(out) << "an earlier pack";
        const CommandRun run = pivora(buildArgs({"-o", out.string(), "--title", "T", "--threads", threads}, pics));
        EXPECT_EQ(run.exitCode, 1) << threads;
        EXPECT_EQ(run.err, expected) << threads << " threads";
        EXPECT_EQ(fileBytes(out).size(), 15u) << threads;
    }
    fs::remove(out);
    fs::remove(notPicture);
}

// Texts from a manifest go into the pack exactly; inspect shows them with
// control characters escaped for the terminal and exact in JSON, and a title
// of nothing but spaces as those spaces.
TEST_F(PackCommands, TitlesOfSpacesAndControlCharactersReadBack) {
    // A title of spaces alone would come back empty from a reader that trims blanks, so this
    // checks that what was given is what is reported.
    const std::string spaces(kHeaderTextUnits, ' ');
    json manifest{{"title", spaces}, {"author", "\x1b[2JAnn"}};
    json list = json::array();
    for (int i = 0; i < 16; ++i) list.push_back({{"path", pictureName(i)}});
    // C2 9B is the UTF-8 form of U+009B, a control character that some terminals take as the start
    // of a command. The literal is split because a hex escape swallows the hex digits that follow:
    // unsplit, the 31 would become part of the escape.
    list[3]["comment"] = "bell\x07 and \xC2\x9B" "31m";
    manifest["pictures"] = list;
    std::ofstream(folder() / "texts.json") << manifest.dump();
    const fs::path out = folder() / "texts.tovi";
    const CommandRun build = pivora({"build", "--manifest", (folder() / "texts.json").string(), "-o", out.string()});
    ASSERT_EQ(build.exitCode, 0) << build.err;

    // JSON must give the texts back byte for byte, the controls included; its own escaping of them
    // is undone by the parser.
    const json report = json::parse(pivora({"inspect", out.string(), "--json"}).out);
    EXPECT_EQ(report["title"], spaces);
    EXPECT_EQ(report["author"], "\x1b[2JAnn");
    EXPECT_EQ(report["slots"][3]["comment"], "bell\x07 and \xC2\x9B" "31m");

    const CommandRun text = pivora({"inspect", out.string()});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("  title:         " + spaces + "\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  author:        \\x1b[2JAnn\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("bell\\x07 and \\u009b31m\n"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.out.find('\x07'), std::string::npos);
}

// A file name is printed with its control characters escaped, by every
// command and in every message, so that a name cannot move the cursor,
// clear the screen or retitle the terminal; JSON keeps it exact.
TEST_F(PackCommands, ControlCharactersInFileNamesAreEscapedWhereverANameIsPrinted) {
    // ESC [2J is the terminal command that clears the screen. As the folder's name it is part of
    // the path in each of the commands below that names a file under it.
    const fs::path where = folder() / "control\x1b[2J";
    fs::create_directories(where);
    const fs::path pack = where / "pack\x07.tovi";
    // Serves two purposes: it shows that such a path can be built at all, and it makes the pack
    // that the inspect and extract cases read.
    ASSERT_EQ(pivora(buildArgs({"-o", pack.string(), "--title", "T"}, pictures())).exitCode, 0);
    const fs::path damaged = where / "damaged\x1b].tovi";
    {
        std::string bytes = testing::fileText(pack);
        // Cutting 100 bytes off the end leaves the header's lengths as they were, so the last
        // stream now reaches beyond the end of the file and extract has to refuse the pack.
        bytes.resize(bytes.size() - 100);
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    auto withMissing = pictures();
    withMissing[2] = (where / "gone\x1b[31m.png").string();
    std::ofstream(where / "dup\x08.json") << "{\"ti\\u001btle\": \"T\", \"ti\\u001btle\": \"U\", \"pictures\": []}";
    // Opening the file for writing is what creates it; it stays empty.
    std::ofstream(where / "empty.languages") << "";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string shown;  // the name as printed
    };
    const Case cases[] = {
        {"build, written", buildArgs({"-o", (where / "new\x1b.tovi").string(), "--title", "T"}, pictures()),
         "new\\x1b.tovi: pack written"},
        {"build, a missing picture", buildArgs({"-o", (where / "x.tovi").string(), "--title", "T"}, withMissing),
         "gone\\x1b[31m.png"},
        {"build, a missing folder", buildArgs({"-o", (where / "no\x1b" / "x.tovi").string(), "--title", "T"}, pictures()),
         "no\\x1b"},
        {"build, a folder as the output", buildArgs({"-o", where.string(), "--title", "T"}, pictures()),
         "control\\x1b[2J"},
        {"build, a key twice in the manifest", {"build", "--manifest", (where / "dup\x08.json").string(), "-o", "x"},
         "dup\\x08.json: \"ti\\x1btle\""},
        {"inspect", {"inspect", pack.string()}, "pack\\x07.tovi"},
        {"inspect, missing", {"inspect", (where / "none\x1b.tovi").string()}, "none\\x1b.tovi: cannot open"},
        {"extract, written", {"extract", pack.string(), "-d", (where / "into\x1b").string()},
         "pack\\x07.tovi: 32 streams extracted into " + escapeControlCharacters(where.string()) + "/into\\x1b"},
        {"extract, a damaged pack", {"extract", damaged.string(), "-d", (where / "d").string()},
         "damaged\\x1b].tovi: a damaged pack"},
        {"lang list", {"lang", "list", (where / "none\x1b.languages").string()}, "none\\x1b.languages"},
        {"lang extract", {"lang", "extract", (where / "empty.languages").string(), "e\x1b", "-o", "x"},
         "empty.languages"},
        {"lang catalogue", {"lang", "catalogue", (where / "none\x1b").string()}, "none\\x1b: neither"},
        {"lang pack", {"lang", "pack", (where / "no\x1b").string(), "-o", (where / "x.languages").string()},
         "no\\x1b: cannot be listed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun run = pivora(c.args);
        // Both outputs are joined, because the name may be printed on either, and neither may
        // carry a raw control character.
        const std::string said = run.out + run.err;
        EXPECT_NE(said.find(c.shown), std::string::npos) << said;
        // Looks for control bytes other than the newline, and for DEL. The test b >= 0 lets the
        // bytes of multi-byte UTF-8 characters pass where char is signed: there they are negative
        // and would otherwise count as below 0x20.
        EXPECT_TRUE(std::none_of(said.begin(), said.end(), [](char b) { return (b >= 0 && b < 0x20 && b != '\n') || b == 0x7F; }))
            << said;
    }
    // JSON has its own escapes, which give the name back exactly.
    const json report = json::parse(pivora({"inspect", pack.string(), "--json"}).out);
    EXPECT_EQ(report["file"], pack.string());
}

// A read-only pack is replaced by a build (its folder allows it), with a note
// that says so; the new pack keeps the old one's permissions. A pack that may
// be written is replaced without one.
TEST_F(PackCommands, AReadOnlyPackIsReplacedWithANote) {
    // A folder of its own, since the test is about replacing a file whose own permissions forbid
    // writing while its folder allows it.
    const fs::path where = folder() / "read-only";
    fs::create_directories(where);
    struct Case {
        const char* name;
        fs::perms perms;
        bool note;
    };
    const Case cases[] = {
        {"read-only", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, true},
        {"writable by its owner", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path pack = where / "pack.tovi";
        std::ofstream(pack) << "an earlier pack";
        // Set after the text is written, because the first case takes away the right to write that
        // the line above needs.
        fs::permissions(pack, c.perms);
        const CommandRun run = pivora(buildArgs({"-o", pack.string(), "--title", "Newer"}, pictures()));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string note = "pivora: note: " + pack.string() +
                                 " was read-only; the new pack took its place and is read-only as that one was\n";
        // Compares presence with the expected flag, so the test fails both when the note is absent
        // for a read-only pack and when it appears for a writable one.
        EXPECT_EQ(run.err.find(note) != std::string::npos, c.note) << run.err;
        // The permissions must match exactly: 0444 in the first case, 0640 in the second. Reading
        // the title back below shows that the file really is the new pack and not the old one left
        // in place.
        EXPECT_EQ(fs::status(pack).permissions(), c.perms);
        EXPECT_NE(pivora({"inspect", pack.string()}).out.find("title:         Newer"), std::string::npos);
        fs::permissions(pack, fs::perms::owner_all);
        // The next case opens the same path for writing, which a left-over read-only file would
        // refuse to an ordinary user.
        fs::remove(pack);
    }
}

// A manifest's problems are each reported once, where they lie, and nothing
// is written.
TEST_F(PackCommands, ManifestProblemsAreReportedWhereTheyLie) {
    const fs::path out = folder() / "kept-by-manifest.tovi";
    std::ofstream(out) << "an earlier pack";
    // Starts from a manifest that is right in every part and lets `change` spoil one thing, so the
    // messages that follow have one cause. The change works on the JSON value, before it is turned
    // into text.
    auto manifestWith = [&](const std::function<void(json&)>& change) {
        json manifest{{"title", "T"}};
        json list = json::array();
        for (int i = 0; i < 16; ++i) list.push_back({{"path", pictureName(i)}});
        manifest["pictures"] = list;
        change(manifest);
        return manifest.dump();
    };
    const std::string fifty(50, 'x');
    // The text of sixteen entries, one of them (when `replaced` names it) as written.
    const auto entries = [&](int replaced, const std::string& text) {
        // Writes the entries as text, because a JSON object in memory keeps one value per key and
        // so could not express a key given twice. An index of -1 matches no entry and gives
        // sixteen ordinary ones.
        std::string list;
        for (int i = 0; i < 16; ++i)
            list += std::string(i ? ", " : "") + (i == replaced ? text : "{\"path\": \"" + pictureName(i) + "\"}");
        return "[" + list + "]";
    };
    struct Case {
        const char* name;
        std::string manifest;
        std::vector<std::string> errors;  // every line of the error output, in order
    };
    // One path for all cases, rewritten in the loop. It has to be known before the table is built,
    // as most expected messages contain it.
    const std::string m = (folder() / "m.json").string();
    // Columns count from 1. In the line `  "pictures": [tru]` the bracket is column 15, so the
    // word breaks off at column 19. A long title is echoed up to 40 units without splitting a
    // surrogate pair: after 39 letters the pair would take units 40 and 41, so the echo stops at
    // 39, and the full length is 39 + 2 + 2 = 43. Strings with zero bytes are given an explicit
    // length, since a plain literal would end at the first zero.
    const std::vector<Case> cases{
        {"title_with_a_zero", manifestWith([](json& j) { j["title"] = std::string("ab\0cd", 5); }),
         {"pivora: the title \"ab\\x00cd\" holds a zero character (U+0000), which no text field can"}},
        {"author_with_a_zero", manifestWith([](json& j) { j["author"] = std::string("A\0", 2); }),
         {"pivora: the author \"A\\x00\" holds a zero character (U+0000), which no text field can"}},
        {"comment_with_a_zero", manifestWith([](json& j) { j["pictures"][1]["comment"] = std::string("c\0", 2); }),
         {"pivora: the comment of " + (folder() / pictureName(1)).string() +
          " \"c\\x00\" holds a zero character (U+0000), which no text field can"}},
        {"path_with_a_zero",
         manifestWith([&](json& j) { j["pictures"][2]["path"] = pictureName(2) + std::string("\0.png", 5); }),
         {"pivora: " + m + ": picture 3: the path \"" + pictureName(2) +
          "\\x00.png\" holds a zero character (U+0000), which no file name can"}},
        {"one_entry_without_a_path", manifestWith([](json& j) { j["pictures"][4] = json{{"comment", "c"}}; }),
         {"pivora: " + m + ": picture 5 needs a \"path\" text"}},
        {"fifteen_entries", manifestWith([](json& j) { j["pictures"].erase(0); }),
         {"pivora: a pack needs exactly 16 pictures, one per slot in order; 15 were given"}},
        {"syntax_error", "{\n  \"title\": \"T\",\n  \"pictures\": [tru]\n}",
         {"pivora: " + m + ": not valid JSON at line 3, column 19"}},
        // columns count characters, not bytes: "é" is one; the parser stops
        // at the end of the string it did not expect
        {"syntax_error_after_a_letter_beyond_ascii", "{\"title\": \"\xC3\xA9\" \"x\"}",
         {"pivora: " + m + ": not valid JSON at line 1, column 17"}},
        {"cut_short", "{\"title\": \"T\",\n", {"pivora: " + m + ": not valid JSON at line 2, column 1"}},
        {"long_title_echoed_in_part", manifestWith([&](json& j) { j["title"] = fifty; }),
         {"pivora: the title \"" + fifty.substr(0, 40) + "…\" is 50 UTF-16 units long; at most 32 fit"}},
        {"a_key_given_twice", "{\"title\": \"T\", \"title\": \"U\", \"pictures\": " + entries(-1, "") + "}",
         {"pivora: " + m + ": \"title\" is given twice"}},
        {"keys_given_twice_in_an_entry",
         "{\"title\": \"T\", \"pictures\": " +
             entries(2, R"({"path": "picture-3.png", "comment": "a", "path": "x.png", "comment": "b"})") + "}",
         {"pivora: " + m + ": picture 3: \"path\" is given twice",
          "pivora: " + m + ": picture 3: \"comment\" is given twice"}},
        {"a_number_too_large", "{\"title\": \"T\",\n  \"quality\": 1e400, \"pictures\": []}",
         {"pivora: " + m + ": at line 2, column 14: the number 1e400 is too large for any field"}},
        {"utf16_with_a_byte_order_mark", std::string("\xFF\xFE{\0}\0", 6),
         {"pivora: " + m + ": at line 1, column 1: UTF-16 text (it begins with a UTF-16 byte order mark), where a "
                           "manifest must be UTF-8"}},
        {"utf16_without_one", std::string("{\0\n\0}\0", 6),
         {"pivora: " + m + ": at line 1, column 2: a zero byte, as in UTF-16 text or binary data, where a manifest "
                           "must be UTF-8 text"}},
        {"nested_too_deep", std::string(65, '[') + std::string(65, ']'),
         {"pivora: " + m + ": lists and objects nested more than 64 deep; a manifest needs three levels"}},
        {"empty_slots_named", manifestWith([](json& j) { j["pictures"][2] = nullptr; j["pictures"][9] = nullptr; }),
         {"pivora: slots 3 and 10 are empty; a pack needs a picture in every slot"}},
        {"an_empty_path", manifestWith([](json& j) { j["pictures"][6]["path"] = ""; }),
         {"pivora: " + m + ": picture 7: the picture path is empty"}},
        {"half_a_million_bad_entries_give_a_screenful",
         "{\"title\": \"T\", \"pictures\": [1" + [] {
             std::string list;
             // The list already opens with one entry, so 499,999 more make the 500,000 that the
             // message names.
             for (int i = 1; i < 500'000; ++i) list += ",1";
             return list;
         }() + "]}",
         [&] {
             std::vector<std::string> lines{
                 "pivora: a pack needs exactly 16 pictures, one per slot in order; 500000 were given"};
             for (int i = 1; i <= 19; ++i)
                 lines.push_back("pivora: " + m + ": picture " + std::to_string(i) + " needs a \"path\" text");
             // The wrong count is one problem and each of the 500,000 entries another, 500,001
             // together. Twenty are printed, the count and nineteen entries, which leaves 499,981.
             lines.push_back("pivora: ... and 499981 more problems");
             return lines;
         }()},
        {"long_title_cut_before_a_pair",
         manifestWith([&](json& j) { j["title"] = std::string(39, 'x') + "\xF0\x9F\x98\x80" + "yy"; }),
         {"pivora: the title \"" + std::string(39, 'x') + "…\" is 43 UTF-16 units long; at most 32 fit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Binary mode and truncation matter: the cases hold exact bytes, such as UTF-16 text, and
        // a shorter manifest must not keep the tail of a longer one.
        std::ofstream(m, std::ios::trunc | std::ios::binary) << c.manifest;
        const CommandRun run = pivora({"build", "--manifest", m, "-o", out.string()});
        EXPECT_NE(run.exitCode, 0);
        std::vector<std::string> lines;
        std::istringstream err(run.err);
        // getline drops the newline and gives no extra empty line at the end, so the vector holds
        // just the lines that were printed.
        for (std::string line; std::getline(err, line);) lines.push_back(line);
        // Equality of the lists demands the right lines in the right order with nothing added, so
        // a problem reported twice fails the test. No closing "nothing was written" is expected
        // here, unlike for bad pictures.
        EXPECT_EQ(lines, c.errors);
        EXPECT_EQ(fileBytes(out).size(), 15u);
    }
}

// Whole numbers on the command line are decimal digits and nothing else: a
// leading zero is no octal, and a space before a number is refused as one
// after it is.
TEST_F(PackCommands, NumbersAreDecimalDigitsOnly) {
    // Must not exist during the refusals, which check that; only the four builds in the second
    // half create it.
    const fs::path out = folder() / "numbers.tovi";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string value;
    };
    const Case refused[] = {
        {"a space before", {"--quality", " 5"}, " 5"},
        {"a space after", {"--quality", "5 "}, "5 "},
        {"hexadecimal", {"--quality", "0x5"}, "0x5"},
        {"a sign", {"--quality", "+5"}, "+5"},
        {"nothing", {"--quality", ""}, ""},
        {"threads with a space", {"--threads", " 2"}, " 2"},
    };
    // The refused value is put after a complete set of good options, so the number is the only
    // thing wrong with the command line.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options{"-o", out.string(), "--title", "T"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const CommandRun run = pivora(buildArgs(options, pictures()));
        EXPECT_EQ(run.exitCode, 105);  // CLI11's code for a value it refuses
        // The value is echoed between quotes, which makes a stray space visible and leaves
        // something readable even for the empty value.
        EXPECT_NE(run.err.find(c.options[0] + ": \"" + c.value + "\" is not a whole number in decimal digits"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(out));
    }
    // Shows that the option of another command follows the same rule. The digits 010 alone would
    // be a fine number, so it is the space after them that is refused.
    const CommandRun blockSize = pivora({"lang", "pack", folder().string(), "-o", (folder() / "x.languages").string(),
                                         "--block-size", "010 "});
    EXPECT_EQ(blockSize.exitCode, 105);
    EXPECT_NE(blockSize.err.find("--block-size: \"010 \" is not a whole number in decimal digits"), std::string::npos)
        << blockSize.err;

    // "010" is ten, as "10" is; "09" is nine.
    const auto withoutDate = [](std::vector<std::uint8_t> bytes) {
        // Clears the bytes from the year up to the title, where the date of the build lies, so
        // that two packs built at different moments can be compared. A buffer too short to hold
        // that part is handed back as it is and simply fails the comparison.
        if (bytes.size() >= kTitleOffset) std::fill(bytes.begin() + kYearOffset, bytes.begin() + kTitleOffset, 0);
        return bytes;
    };
    std::vector<std::vector<std::uint8_t>> packs;
    // The order of this list fixes the indices used below: 0 and 1 are the two spellings of ten, 2
    // and 3 those of nine. Read as octal, 010 would be eight and 09 no number at all.
    for (const char* quality : {"10", "010", "9", "09"}) {
        SCOPED_TRACE(quality);
        const CommandRun run =
            pivora(buildArgs({"-o", out.string(), "--title", "T", "--quality", quality}, pictures()));
        // Stops the test on a failed build; otherwise `packs` could hold fewer than four entries
        // when it is indexed below.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        packs.push_back(withoutDate(fileBytes(out)));
    }
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print the contents of both packs on a
    // mismatch.
    EXPECT_TRUE(packs[0] == packs[1]) << "010 is not ten";
    EXPECT_TRUE(packs[2] == packs[3]) << "09 is not nine";
    // Without this the two checks above would prove little: it shows that the quality does change
    // the pack, so equal packs mean equal numbers.
    EXPECT_FALSE(packs[0] == packs[2]);
    fs::remove(out);
}

// An empty path is refused by the name of what it should have named, not
// taken for the current folder or reported as a file named "".
TEST_F(PackCommands, AnEmptyPathNamesItself) {
    const fs::path pack = folder() / "any.tovi";
    auto withEmpty = pictures();
    // Empties the second path but keeps its place, so sixteen arguments are still given and the
    // message can name picture 2.
    withEmpty[1].clear();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // Two stages refuse here. Exit code 105 comes from the parsing of the command line, which
    // names the option or argument. An empty path in the list of pictures gets through that and is
    // refused by the build itself, with code 1 and the slot's number.
    const Case cases[] = {
        {"a picture", buildArgs({"-o", pack.string(), "--title", "T"}, withEmpty), 1,
         "pivora: picture 2: the picture path is empty\n"},
        {"build -o", buildArgs({"-o", "", "--title", "T"}, pictures()), 105, "--output: the pack path is empty\n"},
        {"build --manifest", {"build", "--manifest", "", "-o", pack.string()}, 105,
         "--manifest: the manifest path is empty\n"},
        {"inspect", {"inspect", ""}, 105, "pack: the pack path is empty\n"},
        {"extract", {"extract", "", "-d", folder().string()}, 105, "pack: the pack path is empty\n"},
        {"extract -d", {"extract", pack.string(), "-d", ""}, 105, "--directory: the folder path is empty\n"},
        {"lang pack", {"lang", "pack", "", "-o", "x.languages"}, 105, "FOLDER: the folder path is empty\n"},
        {"lang pack -o", {"lang", "pack", folder().string(), "-o", ""}, 105, "--output: the archive path is empty\n"},
        {"lang list", {"lang", "list", ""}, 105, "ARCHIVE: the archive path is empty\n"},
        {"lang extract", {"lang", "extract", "", "en.language", "-o", "x"}, 105,
         "ARCHIVE: the archive path is empty\n"},
        {"lang extract -o", {"lang", "extract", "x.languages", "en.language", "-o", ""}, 105,
         "--output: the file path is empty\n"},
        {"lang catalogue", {"lang", "catalogue", ""}, 105, "PATH: the languages path is empty\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun run = pivora(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Compares only the beginning of the error output, so the message must come first, but the
        // hint the parser adds after it is free to change.
        EXPECT_EQ(run.err.substr(0, c.message.size()), c.message);
        EXPECT_EQ(run.err.find("step 1/"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(pack));
}

TEST_F(PackCommands, InspectAndExtractRefuseDamagedPacks) {
    const fs::path text = folder() / "not-a-pack.tovi";
    // Longer than the 2377 bytes of a pack's header, so it is not shortness but the content that
    // makes it no pack.
    std::ofstream(text) << std::string(3000, 'x');
    const CommandRun notPack = pivora({"inspect", text.string()});
    EXPECT_NE(notPack.exitCode, 0);
    EXPECT_NE(notPack.err.find("not-a-pack.tovi: not a pack file"), std::string::npos) << notPack.err;

    const CommandRun missing = pivora({"inspect", (folder() / "missing.tovi").string()});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.err.find("missing.tovi: cannot open"), std::string::npos) << missing.err;

    // A pack whose tables promise one stream that is not there.
    std::vector<char> bytes(2377, ' ');
    // The conversion of 0xE9 is written out because the value does not fit a signed char, and a
    // braced list refuses such a narrowing when it is left implicit.
    const char magic[] = {'T', 'O', 'V', 'I', 0, char(0xE9), 7, 3, 7};
    std::copy(std::begin(magic), std::end(magic), bytes.begin());
    // The length tables fill bytes 2249 to 2376: 128 bytes, which is 32 lengths of 4 bytes.
    // Zeroing them first means that no stream is promised but the one set next.
    for (int i = 2249; i < 2377; ++i) bytes[static_cast<std::size_t>(i)] = 0;
    // The lowest byte of the first length, little-endian, so the first reduced stream claims 100
    // bytes of which the file holds none.
    bytes[2249] = 100;
    const fs::path cut = folder() / "cut.tovi";
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const CommandRun inspect = pivora({"inspect", cut.string()});
    EXPECT_NE(inspect.exitCode, 0);
    // inspect still prints its report on standard output for such a pack and tells of the damage
    // there and by its exit code, whereas extract refuses on standard error.
    EXPECT_NE(inspect.out.find("complete:      no"), std::string::npos) << inspect.out;
    const CommandRun extract = pivora({"extract", cut.string(), "-d", (folder() / "from-cut").string()});
    EXPECT_NE(extract.exitCode, 0);
    EXPECT_NE(extract.err.find("damaged"), std::string::npos) << extract.err;
    // The damage has to be found before the target folder is made, or an empty folder would be
    // left.
    EXPECT_FALSE(fs::exists(folder() / "from-cut"));
}

// A pack without a single full-size picture is not complete, whatever its
// tables say: inspect says so with exit code 1 and extract writes nothing. A
// slot whose encoding failed when the pack was built leaves a note only.
TEST_F(PackCommands, APackWithoutFullSizePicturesIsNotComplete) {
    const fs::path built = folder() / "whole.tovi";
    // One real pack supplies the bytes for all the cases; they are cut from it in memory, so
    // pictures are encoded only once.
    ASSERT_EQ(pivora(buildArgs({"-o", built.string(), "--title", "T"}, pictures())).exitCode, 0);
    const std::vector<std::uint8_t> whole = fileBytes(built);
    std::array<EncodedSizes, kSlotCount> sizes{};
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        // Both tables hold one little-endian 32-bit length per slot, so the entry of slot i + 1
        // lies 4 * i bytes in. The reduced length comes first in each pair.
        sizes[i] = {getU32le(whole.data() + kSmallSizesOffset + 4 * i),
                    getU32le(whole.data() + kLargeSizesOffset + 4 * i)};
    }
    // The pack cut before the full-size stream of `fromSlot` on, whose
    // lengths, and those of every reduced stream when `noReduced`, are 0.
    const auto cut = [&](int fromSlot, bool noReduced) {
        // Reduced streams lie before the full-size ones. Cutting where the full-size stream of a
        // slot begins therefore keeps the reduced streams and the full-size ones of earlier slots;
        // from 0 just the reduced ones stay. Without the reduced ones the header alone is left.
        const std::uint64_t length = noReduced ? kHeaderBlockSize : largeStreamOffset(sizes, fromSlot);
        std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        for (std::size_t i = 0; i < kSlotCount; ++i) {
            if (noReduced) std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(kSmallSizesOffset + 4 * i), 4, 0);
            // The lengths are zeroed along with the streams, so tables and file size still agree.
            // If they were kept, the pack would be reported as damaged, which is another case than
            // the one tested here.
            if (static_cast<int>(i) >= fromSlot)
                std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(kLargeSizesOffset + 4 * i), 4, 0);
        }
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string problem;  // empty: complete
        std::size_t extracted;
    };
    // Cutting from index 15 on removes one stream, that of slot 16, so 32 - 1 = 31 files are
    // expected from extract.
    const Case cases[] = {
        {"no streams", cut(0, true), "the pack holds no pictures: every stream is missing", 0},
        {"reduced pictures only", cut(0, false), "no slot has its full-size picture; the pack holds reduced ones only",
         0},
        {"slot 16 without its full-size picture", cut(15, false), "", 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path pack = folder() / "cut-streams.tovi";
        const fs::path into = folder() / "cut-streams";
        std::ofstream(pack, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        const bool complete = c.problem.empty();
        const CommandRun text = pivora({"inspect", pack.string()});
        EXPECT_EQ(text.exitCode, complete ? 0 : 1) << text.out;
        EXPECT_NE(text.out.find(complete ? "  complete:      yes\n" : "  complete:      no\n"), std::string::npos)
            << text.out;
        if (!complete) {
            EXPECT_NE(text.out.find("  problem: " + c.problem + "\n"), std::string::npos) << text.out;
        }
        const json report = json::parse(pivora({"inspect", pack.string(), "--json"}).out);
        EXPECT_EQ(report["complete"], complete);
        const CommandRun extract = pivora({"extract", pack.string(), "-d", into.string()});
        EXPECT_EQ(extract.exitCode, complete ? 0 : 1) << extract.err;
        if (complete) {
            // Two directory iterators, the second one the end, so the distance is the number of
            // entries in the folder.
            EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(into), fs::directory_iterator())),
                      c.extracted);
            EXPECT_NE(extract.err.find("slot 16 has no full-size stream"), std::string::npos) << extract.err;
        } else {
            EXPECT_NE(extract.err.find(c.problem), std::string::npos) << extract.err;
            EXPECT_FALSE(fs::exists(into));
        }
        // Each case uses the same folder; a leftover would break both the count of files and the
        // check that a refused pack makes no folder.
        fs::remove_all(into);
    }
}

// A pipe where a file is expected is refused at once, by every command that
// reads a named file; opening it the plain way would wait for a writer forever.
TEST_F(PackCommands, APipeIsRefusedWithoutWaiting) {
    const fs::path pipe = folder() / "pipe.tovi";
    // Nobody opens this pipe for writing, so a command that opened it in the ordinary way would
    // hang right here in the test's own process and the test would not end.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    // One text for inspect and extract; build has its own wording for a manifest and for a
    // picture, and the picture's message gives no reason beyond that it cannot be read.
    const std::string notAFile = "pipe.tovi: cannot open: not a regular file but a pipe";
    const Case cases[] = {
        {"inspect", {"inspect", pipe.string()}, notAFile},
        {"inspect --json", {"inspect", pipe.string(), "--json"}, notAFile},
        {"extract", {"extract", pipe.string(), "-d", (folder() / "from-pipe").string()}, notAFile},
        {"build --manifest",
         {"build", "--manifest", pipe.string(), "-o", (folder() / "from-pipe.tovi").string()},
         "pipe.tovi: cannot read the manifest: not a regular file but a pipe"},
        {"build with a pipe for a picture",
         buildArgs({"-o", (folder() / "from-pipe.tovi").string(), "--title", "T"},
                   [&] {
                       auto p = pictures();
                       p[3] = pipe.string();
                       return p;
                   }()),
         "pipe.tovi: the file cannot be read"},
    };
    for (const Case& c : cases) {
        const CommandRun run = pivora(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    }
    EXPECT_FALSE(fs::exists(folder() / "from-pipe"));
    EXPECT_FALSE(fs::exists(folder() / "from-pipe.tovi"));
    // Removed because later tests work in the same folder.
    fs::remove(pipe);
}

// Links planted in the folder extract writes into are replaced, never
// followed; a folder under one of the names stops the extraction before
// anything is written.
TEST_F(PackCommands, ExtractReplacesLinksInItsWayAndWritesNothingOutsideTheFolder) {
    // Extraction writes to predictable names, so a link waiting under such a name could send the
    // data elsewhere. The test plants one link to an existing file and one to a file not yet
    // there, then a folder under a third name.
    const fs::path pack = folder() / "links.tovi";
    ASSERT_EQ(pivora(buildArgs({"-o", pack.string(), "--title", "Links"}, pictures())).exitCode, 0);
    const fs::path into = folder() / "links-out";
    const fs::path outside = folder() / "links-victim.txt";
    fs::create_directories(into);
    std::ofstream(outside) << "precious";
    fs::create_symlink(outside, into / "slot02-small.jpg");
    fs::create_symlink(folder() / "links-new-victim.txt", into / "slot03-large.jpg");  // names nothing yet

    const CommandRun run = pivora({"extract", pack.string(), "-d", into.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // "precious" is 8 bytes; a stream written through the link would have changed the size.
    EXPECT_EQ(fileBytes(outside).size(), 8u);
    // Writing through a link that names nothing would have created its target, which would show
    // here.
    EXPECT_FALSE(fs::exists(folder() / "links-new-victim.txt"));
    for (const char* name : {"slot02-small.jpg", "slot03-large.jpg"}) {
        SCOPED_TRACE(name);
        // The link itself is gone and a regular file with JPEG data has its name. The message
        // below tells the user that a link was replaced, as this is done without asking.
        EXPECT_FALSE(fs::is_symlink(into / name));
        const auto bytes = fileBytes(into / name);
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8);
        EXPECT_NE(run.err.find(std::string(name) + " was a symbolic link"), std::string::npos) << run.err;
    }

    const fs::path blocked = folder() / "links-blocked";
    // create_directories makes the last part a folder as well, so a folder now has the name of a
    // stream's file, which cannot be replaced by a file.
    fs::create_directories(blocked / "slot05-large.jpg");
    const CommandRun refused = pivora({"extract", pack.string(), "-d", blocked.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("slot05-large.jpg: cannot write: Is a directory; nothing was extracted"),
              std::string::npos)
        << refused.err;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(blocked)) names.insert(e.path().filename().string());
    // The names of slots 1 to 4 were free, yet none of them was written. So the names must be
    // looked at before the first stream goes out, not one by one during the copying.
    EXPECT_EQ(names, std::set<std::string>{"slot05-large.jpg"});
}

// A link named as the output is followed, whether or not the file it names
// exists yet: the link stays and the pack is made where it points.
TEST_F(PackCommands, BuildFollowsALinkNamedAsTheOutputEvenWhenItNamesNothingYet) {
    fs::create_directories(folder() / "link-target");
    const fs::path link = folder() / "through-link.tovi";
    // A relative target, which counts from the folder that holds the link. Resolving it from the
    // process's current folder would look for link-target in the wrong place.
    fs::create_symlink(fs::path("link-target") / "made.tovi", link);
    const CommandRun run = pivora(buildArgs({"-o", link.string(), "--title", "Linked"}, pictures()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(link));
    // More than the header's 2377 bytes, so the file has streams and is not merely a created name.
    EXPECT_GT(fileBytes(folder() / "link-target" / "made.tovi").size(), 2377u);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder() / "link-target")) names.insert(e.path().filename().string());
    // The replacement file has to be made next to the link's target, and this listing shows that
    // it left no temporary name there.
    EXPECT_EQ(names, std::set<std::string>{"made.tovi"});
}

}  // namespace
}  // namespace pivora

namespace pivora {
namespace {

// The entry itself: the version, and command lines refused before any
// command runs, with CLI11's exit codes. An empty list is the program's
// name alone.
TEST(PivoraEntry, AnswersItsVersionAndRefusesACommandLineWithoutACommand) {
    const char* version = std::getenv("PIVORA_VERSION");
    // The expected version comes from the environment, so it is written down in one place outside
    // the test. Running the test without it is an error, not a reason to skip.
    ASSERT_NE(version, nullptr);
    // The same text is expected for the bare program and for "lang" without its own command, both
    // with exit code 106.
    const std::string noCommand = "A subcommand is required\nRun with --help for more information.\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after the program's name
        int exitCode;
        std::string out, err;
    };
    // Output and error text are compared whole: what belongs to one stream must not show up on the
    // other, so an empty string in this table is a demand, too.
    const Case cases[] = {
        {"--version", {"--version"}, 0, "pivora " + std::string(version) + "\n", ""},
        {"no command", {}, 106, "", noCommand},
        {"lang without its command", {"lang"}, 106, "", noCommand},
        {"an argument too many", {"inspect", "a.tovi", "b.tovi"}, 109, "",
         "The following argument was not expected: b.tovi\nRun with --help for more information.\n"},
    };
    for (const Case& c : cases) {
        const CommandRun run = pivora(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
    ::testing::internal::CaptureStderr();
    // Calls the entry directly with an empty list, in which even the program's name is missing.
    // The capture started above has to be ended by fetching the text, which is done on the next
    // line.
    EXPECT_EQ(cli::run({}), 106);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), noCommand);
}

// The program itself, once: its main() reaches the pack commands and hands
// back their exit code.
TEST(PivoraProgram, RunsThePackCommands) {
    const char* programDir = std::getenv("PIVORA_PROGRAM_DIR");
    // Without a built program this test is skipped rather than failed, as the commands are tested
    // within the process anyway.
    if (programDir == nullptr || !fs::exists(fs::path(programDir) / "pivora"))
        GTEST_SKIP() << "no pivora program built";
    const fs::path program = fs::path(programDir) / "pivora";
    std::random_device random;
    const fs::path folder = fs::temp_directory_path() / ("pivora-program-test-" + std::to_string(random()));
    fs::create_directories(folder);
    const fs::path rc = folder / "rc", err = folder / "err";
    // The shell runs the program, sends its error output to one file and its exit code to another.
    // The last command is the echo, so the status of the whole line says whether the shell did its
    // work, not how pivora ended. The quotes keep paths with spaces in one piece.
    const std::string command = "'" + program.string() + "' inspect '" + (folder / "none.tovi").string() + "' 2> '" +
                                err.string() + "'; echo $? > '" + rc.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // -1 is not an exit code a shell writes, so a missing result file cannot be taken for a
    // success.
    int exitCode = -1;
    std::ifstream(rc) >> exitCode;
    const std::string message = testing::fileText(err);
    // Removed before the two checks, so the folder goes even if they fail; what they need has been
    // read already.
    fs::remove_all(folder);
    EXPECT_EQ(exitCode, 1);
    EXPECT_NE(message.find("none.tovi: cannot open"), std::string::npos) << message;
}

}  // namespace
}  // namespace pivora

// ---------------------------------------------------------------- the program as a child process

namespace pivora {
namespace {

// Gives the path of a built program, or an empty path if the environment names no folder or the
// file is not there. Callers have to test for empty first: some skip the test, and those that go
// through programForms() assert.
fs::path builtProgram(const char* name = "pivora") {
    const char* programDir = std::getenv("PIVORA_PROGRAM_DIR");
    if (programDir == nullptr || !fs::exists(fs::path(programDir) / name)) return {};
    return fs::path(programDir) / name;
}

// The program as it ships, and built so that it finds no unnamed files, as
// on vfat, exFAT or a network share: it then writes under hidden temporary
// names, which nothing may leave behind either.
struct ProgramForm {
    const char* name;
    fs::path program;
    bool named;  // writes under temporary names
};
// The second program's path is empty when it was not built, so each loop over the forms checks the
// path before it starts anything.
std::vector<ProgramForm> programForms() {
    return {{"as it ships", builtProgram(), false},
            {"without unnamed files", builtProgram("pivora-without-unnamed-files"), true}};
}

// True when a name in `folder` is a hidden temporary one (".NAME.XXXXXX").
bool holdsATemporaryName(const fs::path& folder) {
    std::error_code ec;
    // Runs while a child process may be changing the folder, hence the error codes: a listing that
    // breaks off counts as nothing found instead of throwing. The entries "." and ".." do not
    // disturb the test for a dot, as directory iterators leave them out.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with(".")) return true;
    }
    return false;
}

// How the child runs: limits it cannot lift, and whether the superuser gives
// up its rights first (for whom no file permission would stand).
struct ChildSetup {
    // Address space and file size default to no limit, so a plain {} starts the program as usual.
    // Tests fill these in positional order, address space first.
    rlim_t addressSpace = RLIM_INFINITY;
    rlim_t fileSize = RLIM_INFINITY;  // a write past it fails with EFBIG: the program ignores SIGXFSZ
    bool asAnotherUser = false;
    std::vector<int> closed = {};  // standard descriptors it is started without, as "2>&-" does
};

// Starts `pivora args` with its standard output and error on the given descriptors.
pid_t startProgram(const fs::path& program, std::vector<std::string> args, int out, int err, const ChildSetup& setup) {
    // The program's name goes in before the loop takes pointers into the strings, because an
    // insertion may move them. `args` is a copy owned by this function, so the pointers stay good
    // up to the exec.
    args.insert(args.begin(), program.string());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The argument array is finished before the fork, since the child of a process with several
    // threads must not allocate memory. The parent returns here with the child's number; the rest
    // of the function runs in the child.
    const pid_t child = ::fork();
    if (child != 0) return child;
    // Only calls that are safe between fork and exec.
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // Closed after the two dup2 calls, so that an entry of 1 or 2 closes the descriptor just put
    // there.
    for (const int fd : setup.closed) ::close(fd);
    // The same value is used for the soft and the hard limit; with the hard one left higher, the
    // program could raise its limit again.
    const struct rlimit space {setup.addressSpace, setup.addressSpace};
    const struct rlimit size {setup.fileSize, setup.fileSize};
    ::signal(SIGXFSZ, SIG_DFL);  // as a shell leaves it: the program itself must ignore it
    // The codes 120, 121 and 122 stand for failures before the program runs: limits, change of
    // user, exec. They differ from the exit codes the tests expect of pivora, so a failed set-up
    // is not mistaken for its answer. _exit skips the parent's exit handlers and stdio buffers,
    // which the child holds copies of.
    if (::setrlimit(RLIMIT_AS, &space) != 0 || ::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(120);
    // The order matters: supplementary groups and the group go first, since a process that has
    // given up the superuser's identity may no longer change them. A test run by an ordinary user
    // keeps that user, whom file permissions bind anyway.
    if (setup.asAnotherUser && ::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
                                                    ::setuid(65534) != 0)) {
        ::_exit(121);
    }
    ::execv(argv[0], argv.data());
    ::_exit(122);
}

// Either exitCode or signal is meaningful, depending on how the child ended, so failure messages
// print both.
struct ChildRun {
    int exitCode = -1;  // -1 when a signal ended it
    int signal = 0;
    std::string out, err;
};

// Reads a descriptor to its end. The temporary files share their position with the child that
// wrote to them, so it has to go back to the start first. On a pipe that seek fails and is
// ignored; there the loop reads until the last writer has closed its end, which makes it wait for
// the child.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Waits for the child and collects its status, which can be done once per child. The output is not
// filled in; callers read that themselves afterwards.
ChildRun finished(pid_t child) {
    ChildRun run;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return run;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

// Starts the program and waits for it. The outputs go to temporary files and not to pipes: a pipe
// that nobody empties would block the child once full, whereas a file can be read after the end.
ChildRun runProgram(const fs::path& program, const std::vector<std::string>& args, const ChildSetup& setup = {}) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ChildRun run = finished(startProgram(program, args, ::fileno(out), ::fileno(err), setup));
    run.out = readAll(::fileno(out));
    run.err = readAll(::fileno(err));
    std::fclose(out);
    std::fclose(err);
    return run;
}

// Names without their folder, as a set, so tests can state the exact contents of a folder
// regardless of listing order. Unlike holdsATemporaryName it throws if the folder cannot be
// listed.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// A build killed while it writes its file: stopped on its way by the one
// thing the test controls, its standard error. The pipe holds one page and is
// filled so that the line announcing step 41 no longer fits (each line is one
// write, and a write of a line waits until all of it fits), which holds the
// build there, after its file was made and before it is complete.
TEST_F(PackCommands, ABuildEndedBySignalLeavesTheEarlierPackAndNoTemporaryFile) {
    const fs::path program = builtProgram();
    if (program.empty()) GTEST_SKIP() << "no pivora program built";
    const fs::path where = folder() / "signals";
    fs::create_directories(where);
    const fs::path pack = where / "signal.tovi";
    // The same arguments serve for the measuring run and for the runs that are interrupted, so
    // their progress lines have the same lengths.
    const auto args = buildArgs({"-o", pack.string(), "--title", "Earlier", "--threads", "4"}, pictures());

    // The earlier pack; its progress lines measure how far the pipe lets a build go.
    const ChildRun earlier = runProgram(program, args);
    ASSERT_EQ(earlier.exitCode, 0) << earlier.err;
    const std::vector<std::uint8_t> earlierBytes = fileBytes(pack);
    std::vector<std::size_t> lineLengths;
    // Counts the newline in each length, since it is written to the pipe as part of the line.
    for (std::size_t at = 0, end; (end = earlier.err.find('\n', at)) != std::string::npos; at = end + 1) {
        lineLengths.push_back(end + 1 - at);
    }
    ASSERT_EQ(lineLengths.size(), 65u) << "one line per step: " << earlier.err;
    constexpr std::size_t kStepsAnnounced = 40;
    std::size_t announced = 0;
    for (std::size_t i = 0; i < kStepsAnnounced; ++i) announced += lineLengths[i];
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));  // the smallest pipe there is
    const std::size_t room = announced + lineLengths[kStepsAnnounced] - 1;
    // Guarantees that at least one byte of filler is needed; if the lines grew longer than a page,
    // the build would stop earlier than step 41.
    ASSERT_LT(room, page);

    // Whether this file system makes unnamed files: a build killed outright
    // can leave nothing only then.
    ReplacementFile probe;
    // Asked in the very folder the packs are built in, because the answer depends on the file
    // system. The probe is abandoned afterwards, since later checks expect signal.tovi to be alone
    // there.
    ASSERT_EQ(probe.create(where / "probe"), FileError::None);
    const bool unnamedHere = probe.isUnnamed();
    probe.abandon();

    for (const ProgramForm& form : programForms()) {
      SCOPED_TRACE(form.name);
      ASSERT_FALSE(form.program.empty()) << "not built";
      // A kill leaves nothing only if both hold: the file system makes unnamed files and this form
      // of the program uses them.
      const bool unnamed = unnamedHere && !form.named;
      for (const int signal : {SIGPIPE, SIGHUP, SIGQUIT, SIGINT, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        int pipe[2];
        // Close-on-exec keeps the child from inheriting the pipe's two original ends. The copy
        // that dup2 makes for its standard error does not carry the flag and stays open.
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        // The kernel may round the size up and returns what it set. A larger pipe would let the
        // build run past step 41, so the result must be the page exactly.
        ASSERT_EQ(::fcntl(pipe[1], F_SETPIPE_SZ, static_cast<int>(page)), static_cast<int>(page));
        // With a page of 4096 and a room of 1945 this is 2151 bytes, written before the child
        // starts so that only the measured room is left to it.
        const std::string filler(page - room, '.');
        ASSERT_EQ(::write(pipe[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
        std::FILE* out = std::tmpfile();
        const pid_t child = startProgram(form.program, args, ::fileno(out), pipe[1], {});
        ::close(pipe[1]);
        // Waits until the first 40 steps are announced; the 41st cannot be.
        for (int waiting = 0;; ++waiting) {
            int queued = 0;
            ASSERT_EQ(::ioctl(pipe[0], FIONREAD, &queued), 0);
            // The number of queued bytes can stand still at this value only when 40 lines are in
            // and the 41st is being held back.
            if (static_cast<std::size_t>(queued) == filler.size() + announced) break;
            // waitpid with WNOHANG gives 0 as long as the child runs. Without this check a build
            // that failed early would leave the test waiting for bytes that do not come.
            ASSERT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the build ended early";
            ::usleep(2000);
        }
        // For the form that uses temporary names this proves that its file exists at the moment of
        // the signal; otherwise a clean folder afterwards would say nothing.
        EXPECT_EQ(holdsATemporaryName(where), form.named);
        ASSERT_EQ(::kill(child, signal), 0);
        // Emptying the pipe lets the held-back line through, so the build goes on and can act on
        // the signal. The read ends when the child has closed its end, for which the test had to
        // close its own copy of the write end first.
        const std::string err = readAll(pipe[0]);  // lets it go on, until it ends
        ::close(pipe[0]);
        const ChildRun run = finished(child);
        std::fclose(out);
        if (signal == SIGKILL) {
            // SIGKILL cannot be caught, so the program is ended by it and prints nothing. The
            // other five signals lead to the same orderly end with code 130.
            EXPECT_EQ(run.signal, SIGKILL);
        } else {
            EXPECT_EQ(run.exitCode, 130) << err;
            EXPECT_NE(err.find("the build was interrupted"), std::string::npos) << err;
        }
        if (signal == SIGKILL && !unnamed) {
            std::printf("note: no unnamed files on this file system, so a killed build leaves its temporary file\n");
            for (const std::string& name : namesIn(where)) {
                // The kill left a temporary file that the program had no chance to remove. It is
                // cleared by hand, because the next round expects the earlier pack alone in the
                // folder.
                if (name != pack.filename()) fs::remove(where / name);
            }
        } else {
            EXPECT_EQ(namesIn(where), std::set<std::string>{"signal.tovi"});
        }
        // Compared byte for byte with the pack of the first run, after each signal: an interrupted
        // build may not even have touched the old file.
        EXPECT_EQ(fileBytes(pack), earlierBytes);
      }
    }
}

// A program started without some of its standard descriptors gets /dev/null
// on them, so no file it opens takes their number: the pack is exactly the
// one a build with all three open writes (its date aside), never one with
// the progress lines or the report written into it.
TEST_F(PackCommands, ClosedStandardDescriptorsWriteNothingIntoThePack) {
    const fs::path program = builtProgram();
    if (program.empty()) GTEST_SKIP() << "no pivora program built";
    const fs::path where = folder() / "closed-descriptors";
    fs::create_directories(where);
    const auto args = [&](const fs::path& pack) {
        return buildArgs({"-o", pack.string(), "--title", "Closed", "--threads", "2"}, pictures());
    };
    const auto withoutDate = [](std::vector<std::uint8_t> bytes) {
        // Clears the date as in the test of number spellings, since the reference and the packs
        // compared with it are built at different moments.
        if (bytes.size() >= kTitleOffset) std::fill(bytes.begin() + kYearOffset, bytes.begin() + kTitleOffset, 0);
        return bytes;
    };
    // Built by the same program with the same arguments but the output name, so apart from the
    // date any difference comes from the closed descriptors.
    const ChildRun reference = runProgram(program, args(where / "reference.tovi"));
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const std::vector<std::uint8_t> expected = withoutDate(fileBytes(where / "reference.tovi"));

    struct Case {
        const char* name;
        std::vector<int> closed;
    };
    const Case cases[] = {
        {"standard error", {STDERR_FILENO}},
        {"standard output", {STDOUT_FILENO}},
        {"standard input", {STDIN_FILENO}},
        {"all three", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path pack = where / "closed.tovi";
        // An opened file gets the lowest free number. With descriptor 2 closed and nothing put in
        // its place, a file the build opens could become number 2 and receive the progress lines.
        ChildSetup setup;
        setup.closed = c.closed;
        const ChildRun run = runProgram(program, args(pack), setup);
        // When standard error is closed, run.err is empty, so the signal number is printed as well
        // to give a failure some explanation.
        EXPECT_EQ(run.exitCode, 0) << run.err << " (signal " << run.signal << ")";
        EXPECT_TRUE(withoutDate(fileBytes(pack)) == expected) << "the pack differs from the reference";
        EXPECT_EQ(pivora({"inspect", pack.string()}).exitCode, 0);
        EXPECT_EQ(namesIn(where), (std::set<std::string>{"reference.tovi", "closed.tovi"}));
        // Each case has to make the pack anew; a leftover from the case before would pass the
        // comparison even if nothing was written.
        fs::remove(pack);
    }
}

// A folder to extract into that cannot be made is named with the operating
// system's reason, exit code 1, and nothing is made or removed.
TEST_F(PackCommands, AFolderThatCannotBeMadeIsAPlainError) {
    const fs::path program = builtProgram();
    if (program.empty()) GTEST_SKIP() << "no pivora program built";
    const fs::path where = folder() / "unmakeable";
    fs::create_directories(where / "closed");
    // Takes away all rights, so that an ordinary user can neither enter the folder nor look up a
    // name in it. They are given back at the end of the test.
    fs::permissions(where / "closed", fs::perms::none);
    fs::create_symlink("loop-b", where / "loop-a");
    fs::create_symlink("loop-a", where / "loop-b");
    std::ofstream(where / "file") << "a file, not a folder";
    const fs::path pack = where / "pack.tovi";
    ASSERT_EQ(pivora(buildArgs({"-o", pack.string(), "--title", "T"}, pictures())).exitCode, 0);
    // Taken after the pack and the obstacles are in place; each failed extraction must leave
    // exactly this set of names.
    const std::set<std::string> before = namesIn(where);
    // File systems in common use on Linux allow 255 bytes for one name, so 300 is refused whatever
    // the folder.
    const std::string tooLong(300, 'n');
    struct Case {
        const char* name;
        fs::path folder;
        std::string reason;
        bool asAnotherUser;  // the superuser may enter any folder
    };
    const Case cases[] = {
        {"a name of 300 bytes", where / tooLong, "File name too long", false},
        {"a folder in a name of 300 bytes", where / tooLong / "x", "File name too long", false},
        {"a loop of links", where / "loop-a", "Too many levels of symbolic links", false},
        {"a folder in a loop of links", where / "loop-a" / "x", "Too many levels of symbolic links", false},
        {"a folder in a file", where / "file" / "x", "Not a directory", false},
        {"a folder in one this user may not enter", where / "closed" / "x", "Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildSetup setup;
        setup.asAnotherUser = c.asAnotherUser;
        const ChildRun run = runProgram(program, {"extract", pack.string(), "-d", c.folder.string()}, setup);
        EXPECT_EQ(run.exitCode, 1) << run.err << " (signal " << run.signal << ")";
        // The whole error output is compared, so the folder is named as the user gave it, even
        // when a parent folder is what stands in the way.
        EXPECT_EQ(run.err, "pivora: " + c.folder.string() + ": cannot make the folder: " + c.reason +
                               "; nothing was extracted\n");
        EXPECT_EQ(namesIn(where), before);
    }
    std::error_code ec;
    // Gives the rights back so that the removal of the suite's folder can enter this one. The form
    // with an error code does not throw, so a failure here is left to that removal.
    fs::permissions(where / "closed", fs::perms::owner_all, ec);
}

// A report that does not reach standard output fails the command: into
// /dev/full, or a file that stops growing at a limit (as a full disk does)
// with half of the JSON in it.
TEST_F(PackCommands, AReportThatCannotBeWrittenFailsTheCommand) {
    const fs::path program = builtProgram();
    if (program.empty()) GTEST_SKIP() << "no pivora program built";
    const fs::path where = folder() / "unwritten-reports";
    fs::create_directories(where / "languages");
    const fs::path pack = where / "pack.tovi";
    ASSERT_EQ(pivora(buildArgs({"-o", pack.string(), "--title", "Reported"}, pictures())).exitCode, 0);
    // A small language file with its UTF-8 byte order mark and CRLF line ends, enough to make an
    // archive for the two language commands in the table.
    std::ofstream(where / "languages" / "en.language", std::ios::binary)
        << "\xEF\xBB\xBF[LANGUAGE FILE]\r\ntLangFileNAME = English\r\ntLangFileVERSION = 1.0\r\n"
           "tLangFileDATE = 2024-05-06\r\ntLangFileAUTHOR = Tester\r\n[MENU]\r\ntMenuFILE = File\r\n";
    const fs::path archive = where / "en.languages";
    ASSERT_EQ(pivora({"lang", "pack", (where / "languages").string(), "-o", archive.string()}).exitCode, 0);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        rlim_t fileSize;  // RLIM_INFINITY: into /dev/full; else into a file of at most that many bytes
    };
    const Case cases[] = {
        {"--version", {"--version"}, RLIM_INFINITY},
        {"--help", {"--help"}, RLIM_INFINITY},
        {"inspect", {"inspect", pack.string()}, RLIM_INFINITY},
        {"inspect --json", {"inspect", pack.string(), "--json"}, RLIM_INFINITY},
        {"inspect --json onto a file that cannot grow", {"inspect", pack.string(), "--json"}, 1000},
        {"extract", {"extract", pack.string(), "-d", (where / "extracted").string()}, RLIM_INFINITY},
        {"lang list", {"lang", "list", archive.string()}, RLIM_INFINITY},
        {"lang catalogue", {"lang", "catalogue", (where / "languages").string()}, RLIM_INFINITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool full = c.fileSize == RLIM_INFINITY;
        std::FILE* file = full ? nullptr : std::tmpfile();
        // Writes to /dev/full fail as on a full disk, which covers a report that cannot go out at
        // all. The limited temporary file takes the first part of a report and refuses the rest.
        const int out = full ? ::open("/dev/full", O_WRONLY | O_CLOEXEC) : ::fileno(file);
        ASSERT_GE(out, 0);
        std::FILE* err = std::tmpfile();
        ChildSetup setup;
        // The limit holds for each file separately, so the short message on standard error still
        // gets through to its own file.
        setup.fileSize = c.fileSize;
        // Calls startProgram itself, since runProgram would put a temporary file of its own on
        // standard output.
        ChildRun run = finished(startProgram(program, c.args, out, ::fileno(err), setup));
        run.err = readAll(::fileno(err));
        std::fclose(err);
        EXPECT_EQ(run.exitCode, 1) << run.err << " (signal " << run.signal << ")";
        EXPECT_NE(run.err.find("pivora: cannot write to standard output"), std::string::npos) << run.err;
        if (full) {
            ::close(out);
        } else {
            // Exactly 1000 bytes arrived: the report was cut at the limit, and the failure at that
            // point had to be noticed. For /dev/full there is no file to measure, just a
            // descriptor to close.
            EXPECT_EQ(readAll(out).size(), c.fileSize);
            std::fclose(file);
        }
    }
}

// A pack whose first full-size stream claims 3,000,000,000 bytes, held in a
// sparse file: only its header, the stream's first bytes and its end marker
// take room on the disk.
void writeSparsePack(const fs::path& path) {
    // More than a signed 32-bit number can hold (2,147,483,647) but less than the 4,294,967,296 at
    // which the four-byte length field would overflow.
    constexpr std::uint64_t kLength = 3'000'000'000;
    std::vector<std::uint8_t> header(kHeaderBlockSize, 0);
    const char magic[] = {'T', 'O', 'V', 'I', 0, char(0xE9), 7, 3, 7};
    std::copy(std::begin(magic), std::end(magic), header.begin());
    // The text part is filled with UTF-16 spaces in little-endian order, 0x20 then 0. The nine
    // bytes of the mark before it make the first of these fall on an odd position.
    for (std::size_t i = 9; i < kSmallSizesOffset; ++i) header[i] = i % 2 == 1 ? ' ' : 0;
    // Writes the length lowest byte first: 3,000,000,000 is 0xB2D05E00, so the bytes are 00, 5E,
    // D0, B2. The other 31 lengths stay 0, which makes this the sole stream and puts it right
    // behind the header.
    for (int b = 0; b < 4; ++b) header[kLargeSizesOffset + b] = static_cast<std::uint8_t>(kLength >> (8 * b));
    // A frame header of 3840 x 2160 right after the start marker.
    const std::uint8_t start[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x08, 0x70, 0x0F, 0x00, 0x03};
    // In these bytes 08 70 is the height, 8 * 256 + 112 = 2160, and 0F 00 the width, 15 * 256 =
    // 3840, both high byte first as JPEG has them.
    header.insert(header.end(), std::begin(start), std::end(start));
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    }
    // Growing a file this way leaves a hole that reads as zeros. The inner block above has closed
    // the stream by now, so nothing is written after the new size is set.
    fs::resize_file(path, kHeaderBlockSize + kLength);
    // Opened for reading as well as writing, because writing alone would empty the file.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    // The last two bytes of the stream get FF D9, the marker that ends a JPEG, so the length in
    // the table and the end of the data agree.
    file.seekp(static_cast<std::streamoff>(kHeaderBlockSize + kLength - 2));
    file.write("\xFF\xD9", 2);
}

// Memory running out ends a command with a plain message and exit code 1,
// never a crash, and leaves no half-written file; a stream of any length is
// copied in pieces, so extracting one takes little memory.
TEST_F(PackCommands, MemoryRunningOutIsAPlainErrorAndAHugeStreamIsCopiedInPieces) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve terabytes of address space, so no program of this tree runs under a "
                    "limit of it";
#endif
    const fs::path program = builtProgram();
    if (program.empty()) GTEST_SKIP() << "no pivora program built";
    const fs::path where = folder() / "memory";
    fs::create_directories(where / "languages");
    writeSparsePack(where / "huge.tovi");
    // Makes sure that the pack counts as whole before extract is tried on it, so a later failure
    // is due to the limits and not to the made-up pack.
    const CommandRun inspect = pivora({"inspect", (where / "huge.tovi").string()});
    ASSERT_EQ(inspect.exitCode, 0) << inspect.out << inspect.err;

    // A language file of 48 MiB of zeros, a few hundred bytes once packed.
    fs::resize_file((std::ofstream(where / "languages" / "big.language"), where / "languages" / "big.language"),
                    48u << 20);
    ASSERT_EQ(runProgram(program, {"lang", "pack", (where / "languages").string(), "-o",
                                   (where / "big.languages").string()})
                  .exitCode,
              0);
    // Stands under the name the last case writes to. Its 7 bytes are checked after every case and
    // must survive the failed unpacking.
    std::ofstream(where / "earlier.language") << "earlier";
    // A full-size BMP of black rows (sparse too).
    const fs::path bmp = folder() / "black.bmp";
    {
        // A row of 3840 pixels takes 11,520 bytes, which divides by 4 and so needs no padding. The
        // file is 54 + 11,520 * 2160 = 24,883,254 bytes long.
        const std::uint32_t rowBytes = 3840 * 3, size = 54 + rowBytes * 2160;
        std::vector<std::uint8_t> header{'B', 'M'};
        // The first fields in file order: file size, reserved, offset of the pixels, size of the
        // second header, width, height. Then come one plane, 24 bits per pixel and six fields left
        // at zero: 2 + 24 + 4 + 24 = 54 bytes.
        for (const std::uint32_t field : {size, 0u, 54u, 40u, 3840u, 2160u}) putU32le(header, field);
        putU16le(header, 1);
        putU16le(header, 24);
        for (int i = 0; i < 6; ++i) putU32le(header, 0);
        std::ofstream(bmp, std::ios::binary)
            .write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        fs::resize_file(bmp, size);
    }
    auto withBmp = pictures();
    withBmp[0] = bmp.string();
    // A PNG whose first chunk after the header says it holds 1.8 GB, in a file of a few hundred bytes.
    const fs::path longChunk = folder() / "long-chunk.png";
    {
        std::vector<std::uint8_t> bytes = fileBytes(pictures()[1]);
        // The signature, the length and type of the header chunk, its 13 bytes of data and its
        // checksum: 33 bytes, after which the next chunk begins.
        const std::size_t afterHeader = 8 + 8 + 13 + 4;
        // The length 0x7000000A is 1,879,048,202, still within what PNG allows, so the chunk
        // cannot be refused for its number alone. Only the keyword "Title" and its closing zero
        // follow.
        std::vector<std::uint8_t> chunk{0x70, 0x00, 0x00, 0x0a, 't', 'E', 'X', 't', 'T', 'i', 't', 'l', 'e', 0};
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(afterHeader), chunk.begin(), chunk.end());
        // Leaves 33 + 14 + 64 = 111 bytes. Memory set aside on the word of the length would break
        // the 1 GiB limit of this case; the expected message speaks of a file that ends too soon
        // instead.
        bytes.resize(afterHeader + chunk.size() + 64);
        std::ofstream(longChunk, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    auto withLongChunk = pictures();
    withLongChunk[1] = longChunk.string();

    constexpr rlim_t kMiB = 1 << 20;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        ChildSetup setup;
        std::string message;
        // A text that must not appear, so that a lack of memory is not reported as a damaged file,
        // nor a full file as a lack of memory.
        std::string notMessage;
    };
    // The limits are chosen around the sizes involved. One decoded picture takes 3840 * 2160 * 3 =
    // 24,883,200 bytes, which leaves under 300 KiB of 24 MiB for the program itself. The 3 GB
    // stream is far above 256 MiB, so it gets as far as the file limit only if it is copied in
    // pieces.
    const Case cases[] = {
        {"extracting a 3 GB stream, its file limited to 8 MiB",
         {"extract", (where / "huge.tovi").string(), "-d", (where / "huge").string()},
         {256 * kMiB, 8 * kMiB},
         "slot01-large.jpg: cannot write: File too large",
         "not enough memory"},
        {"building a pack, its file limited to 1 MiB",
         buildArgs({"-o", (where / "pack.tovi").string(), "--title", "T", "--threads", "2"}, pictures()),
         {RLIM_INFINITY, 1 * kMiB},
         "File too large",
         "not enough memory"},
        {"decoding sixteen pictures in 24 MiB, where not one of them fits",
         buildArgs({"-o", (where / "pack.tovi").string(), "--title", "T", "--threads", "1"}, pictures()),
         {24 * kMiB},
         "not enough memory",
         "damaged"},
        {"decoding a BMP in 32 MiB: its rows are read a piece at a time, but its pixels do not fit",
         buildArgs({"-o", (where / "pack.tovi").string(), "--title", "T", "--threads", "1"}, withBmp),
         {32 * kMiB},
         "black.bmp: not enough memory",
         "damaged"},
        {"a PNG chunk that says it holds more than the file, in 1 GiB",
         buildArgs({"-o", (where / "pack.tovi").string(), "--title", "T", "--threads", "1"}, withLongChunk),
         {1024 * kMiB},
         "long-chunk.png: the file ends before the picture does",
         "not enough memory"},
        {"unpacking a 48 MiB language file in 32 MiB",
         {"lang", "extract", (where / "big.languages").string(), "big.language", "-o",
          (where / "earlier.language").string()},
         {32 * kMiB},
         "not enough memory",
         "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildRun run = runProgram(program, c.args, c.setup);
        EXPECT_EQ(run.exitCode, 1) << run.err << " (signal " << run.signal << ")";
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(c.notMessage), std::string::npos) << run.err;
        // The same list holds after every case: neither pack.tovi nor the folder "huge" nor a
        // temporary file may remain, whichever limit was met.
        EXPECT_EQ(namesIn(where), (std::set<std::string>{"huge.tovi", "languages", "big.languages", "earlier.language"}));
        EXPECT_EQ(fileBytes(where / "earlier.language").size(), 7u);
    }
}

// True once the process `child` holds a file open inside `folder`.
bool holdsAFileIn(pid_t child, const fs::path& folder) {
    std::error_code ec;
    // Linux lists the open descriptors of a process as links under /proc. If the child has ended,
    // the listing fails and the answer is false, so callers need another way to tell "not yet"
    // from "gone".
    for (fs::directory_iterator it("/proc/" + std::to_string(child) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        // A descriptor may be closed between the listing and the reading of its link. Its own
        // error code keeps that from ending the search among the others.
        std::error_code linkError;
        const std::string target = fs::read_symlink(it->path(), linkError).string();
        // The slash after the folder keeps a neighbour such as "into2" from matching "into".
        // Unnamed files are found as well, because the kernel shows them under the folder they
        // were made in. `folder` must be the absolute path without links in it, as that is what
        // the kernel reports.
        if (!linkError && target.rfind(folder.string() + "/", 0) == 0) return true;
    }
    return false;
}

// An extraction ended by a signal while it writes its first stream (of
// 3 GB, held sparse) says so, exit code 130, and leaves neither a temporary
// file nor the folder it made.
TEST_F(PackCommands, AnExtractionEndedBySignalLeavesNothing) {
    const fs::path program = builtProgram();
    if (program.empty()) GTEST_SKIP() << "no pivora program built";
    const fs::path where = folder() / "extract-signals";
    fs::create_directories(where);
    writeSparsePack(where / "huge.tovi");
    // Does not exist yet, so the extraction has to make it and, once interrupted, take it away
    // again.
    const fs::path into = where / "into";
    for (const ProgramForm& form : programForms()) {
      SCOPED_TRACE(form.name);
      ASSERT_FALSE(form.program.empty()) << "not built";
      for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const pid_t child = startProgram(form.program, {"extract", (where / "huge.tovi").string(), "-d", into.string()},
                                         ::fileno(out), ::fileno(err), {});
        // Waits until the temporary file of the first stream is open.
        for (int waiting = 0; !holdsAFileIn(child, into); ++waiting) {
            // Tells a child that ended from one that is merely slow; the count below it ends the
            // wait after 20,000 rounds of a millisecond.
            ASSERT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the extraction ended early";
            ASSERT_LT(waiting, 20000) << "no temporary file after 20 s";
            ::usleep(1000);
        }
        // The first stream has 3 GB, so there is ample time between seeing its file open and the
        // end of the copying: the signal arrives in the middle.
        ASSERT_EQ(::kill(child, signal), 0);
        ChildRun run = finished(child);
        run.err = readAll(::fileno(err));
        std::fclose(out);
        std::fclose(err);
        EXPECT_EQ(run.exitCode, 130) << run.err << " (signal " << run.signal << ")";
        EXPECT_NE(run.err.find("the extraction was interrupted; nothing was extracted"), std::string::npos) << run.err;
        // Just the input is left: the folder "into" and the file inside are gone. This also gives
        // the next signal the same starting point.
        EXPECT_EQ(namesIn(where), std::set<std::string>{"huge.tovi"});
      }
    }
}

// A file-size limit ("ulimit -f") met while a pack or a stream is written is
// "File too large", exit code 1, and the temporary file goes, named or not;
// a language archive being packed when a signal ends the program (which
// lets no work finish first) goes too, and the program ends by that signal.
TEST_F(PackCommands, AFileSizeLimitOrASignalLeavesNoTemporaryFileNamedOrNot) {
    const fs::path where = folder() / "limits";
    fs::create_directories(where / "languages");
    writeSparsePack(where / "huge.tovi");
    // Zeros, a few hundred bytes once packed, but read and packed a while.
    for (const char* name : {"a.language", "b.language", "c.language", "d.language"})
        fs::resize_file((std::ofstream(where / "languages" / name), where / "languages" / name), 60u << 20);
    const fs::path out = where / "out";
    // Kept apart from the inputs, so that its contents are the traces of the runs alone. It exists
    // beforehand and, unlike a folder made by extract, has to stay.
    fs::create_directories(out);
    constexpr rlim_t kMiB = 1 << 20;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        rlim_t fileSize;
    };
    const Case cases[] = {
        {"building a pack, its file limited to 1 MiB",
         buildArgs({"-o", (out / "pack.tovi").string(), "--title", "T", "--threads", "2"}, pictures()), 1 * kMiB},
        {"extracting a 3 GB stream, its file limited to 4 MiB",
         {"extract", (where / "huge.tovi").string(), "-d", out.string()}, 4 * kMiB},
    };
    for (const ProgramForm& form : programForms()) {
        SCOPED_TRACE(form.name);
        ASSERT_FALSE(form.program.empty()) << "not built";
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ChildSetup setup;
            setup.fileSize = c.fileSize;
            const ChildRun run = runProgram(form.program, c.args, setup);
            EXPECT_EQ(run.exitCode, 1) << run.err << " (signal " << run.signal << ")";
            EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
            // The limit stops the writing at 1 or 4 MiB, with the file already begun, so an empty
            // folder means that the begun file was taken away.
            EXPECT_EQ(namesIn(out), std::set<std::string>{});
        }
        for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
            SCOPED_TRACE(strsignal(signal));
            std::FILE* output = std::tmpfile();
            std::FILE* err = std::tmpfile();
            const pid_t child =
                startProgram(form.program, {"lang", "pack", (where / "languages").string(), "-o",
                                            (out / "big.languages").string()},
                             ::fileno(output), ::fileno(err), {});
            const auto running = [child] {
                siginfo_t info{};
                // Asks whether the child still runs without collecting its status: WNOWAIT leaves
                // that for finished() below. si_pid stays 0 while there is nothing to report,
                // which is why the structure is zeroed first.
                return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                       info.si_pid == 0;
            };
            bool seen = false;
            // Looks without pausing, as the archive may be open only briefly. It ends when the
            // file is seen or the child is gone, so it cannot hang on a child that finished first.
            while (!(seen = holdsAFileIn(child, out)) && running()) {
            }
            if (seen) ::kill(child, signal);
            ChildRun run = finished(child);
            run.err = readAll(::fileno(err));
            std::fclose(output);
            std::fclose(err);
            // Holds for both outcomes, the interrupted archive and the one completed just in time,
            // so it is checked before the two are told apart.
            EXPECT_FALSE(holdsATemporaryName(out));
            // The signal races with the end of the packing. If the archive got its name first,
            // that is no error: the round is noted, cleaned up and left out.
            if (!seen || fs::exists(out / "big.languages")) {
                // It took its name just before the signal came, or before the test saw it open.
                std::printf("note: the archive was written before the signal ended the program\n");
                fs::remove(out / "big.languages");
                continue;
            }
            // Here the program must die of the signal itself. Build and extract behave
            // differently: they catch it, finish tidying and exit with 130.
            EXPECT_EQ(run.signal, signal) << run.err << " (exit code " << run.exitCode << ")";
            EXPECT_EQ(namesIn(out), std::set<std::string>{});
        }
    }
}

// A termination request while lang extract writes its file waits until the
// file is whole: the content is in memory already, and no temporary file is
// left where the file system has no unnamed files.
TEST_F(PackCommands, ALanguageFileBeingWrittenIsFinishedBeforeASignalEndsIt) {
    const fs::path program = builtProgram();
    if (program.empty()) GTEST_SKIP() << "no pivora program built";
    const fs::path where = folder() / "lang-signal";
    fs::create_directories(where / "languages");
    constexpr std::uintmax_t kSize = 60u << 20;  // zeros, a few hundred bytes once packed
    // The temporary stream creates the empty file and the comma expression hands its path to
    // resize_file, which works only on existing files.
    fs::resize_file((std::ofstream(where / "languages" / "big.language"), where / "languages" / "big.language"),
                    kSize);
    const fs::path archive = where / "big.languages";
    ASSERT_EQ(pivora({"lang", "pack", (where / "languages").string(), "-o", archive.string()}).exitCode, 0);
    const fs::path into = where / "out";
    fs::create_directories(into);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const pid_t child = startProgram(program, {"lang", "extract", archive.string(), "big.language", "-o",
                                               (into / "big.language").string()},
                                     ::fileno(out), ::fileno(err), {});
    // Looks as fast as it can: the file is open for a fraction of a second.
    const auto running = [child] {
        siginfo_t info{};
        // True while the child runs. As the status is only looked at and not collected, finished()
        // can still fetch it afterwards.
        return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    bool seen = false;
    // Polls without sleeping and stops as well when the child ends unseen; in that case no signal
    // is sent and the checks below still have to hold.
    while (!(seen = holdsAFileIn(child, into)) && running()) {
    }
    if (seen) ::kill(child, SIGTERM);
    ChildRun run = finished(child);
    run.err = readAll(::fileno(err));
    std::fclose(out);
    std::fclose(err);
    if (!seen) std::printf("note: the file was written before the test saw it open; no signal was sent\n");
    // Exit code 0 although SIGTERM was sent: the command completes its file and reports success
    // instead of dying halfway.
    EXPECT_EQ(run.exitCode, 0) << run.err << " (signal " << run.signal << ")";
    EXPECT_EQ(namesIn(into), std::set<std::string>{"big.language"});
    std::error_code ec;
    // The full 62,914,560 bytes must be there. With the error code the call does not throw if the
    // file is missing, and the comparison fails instead.
    EXPECT_EQ(fs::file_size(into / "big.language", ec), kSize);
}

// Files this user may not read, and folders it may not write into, say so.
TEST_F(PackCommands, WhatThisUserMayNotReadOrWriteIsPermissionDenied) {
    const fs::path program = builtProgram();
    if (program.empty()) GTEST_SKIP() << "no pivora program built";
    const fs::path where = folder() / "denied";
    fs::create_directories(where);
    fs::copy_file(pictures()[2], where / "locked.png");
    std::ofstream(where / "locked.tovi") << std::string(3000, 'x');
    std::ofstream(where / "locked.json") << "{}";
    // No rights for anyone, the owner included, so the files are closed to an ordinary user who
    // made them as well as to the user a superuser's run changes to.
    for (const char* name : {"locked.png", "locked.tovi", "locked.json"}) fs::permissions(where / name, fs::perms::none);
    const fs::path pack = where / "readable.tovi";
    ASSERT_EQ(pivora(buildArgs({"-o", pack.string(), "--title", "Readable"}, pictures())).exitCode, 0);
    const fs::path closed = where / "closed";
    fs::create_directories(closed);
    // Readable and enterable by everybody but writable by nobody, so the failure comes from
    // creating a file in the folder and not from reaching it.
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    auto withLocked = pictures();
    withLocked[2] = (where / "locked.png").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {"a picture", buildArgs({"-o", (where / "p.tovi").string(), "--title", "T"}, withLocked),
         "locked.png: permission denied"},
        {"a pack to inspect", {"inspect", (where / "locked.tovi").string()}, "locked.tovi: cannot open: Permission denied"},
        {"a pack to extract", {"extract", (where / "locked.tovi").string(), "-d", (where / "x").string()},
         "locked.tovi: cannot open: Permission denied"},
        {"a manifest", {"build", "--manifest", (where / "locked.json").string(), "-o", (where / "p.tovi").string()},
         "locked.json: cannot read the manifest: Permission denied"},
        {"a language archive", {"lang", "list", (where / "locked.tovi").string()}, "cannot be opened (Permission denied)"},
        {"a folder to extract into", {"extract", pack.string(), "-d", closed.string()},
         "slot01-small.jpg: cannot write: Permission denied"},
        {"a folder to build in", buildArgs({"-o", (closed / "p.tovi").string(), "--title", "T"}, pictures()),
         "the pack file could not be created: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildSetup setup;
        // Set for every case: permission bits do not hold back the superuser, so the cases would
        // not fail as they should if the tests ran with those rights.
        setup.asAnotherUser = true;
        const ChildRun run = runProgram(program, c.args, setup);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // Neither p.tovi nor the folder x, which some cases name as their output, may have been made.
    EXPECT_EQ(namesIn(where), (std::set<std::string>{"locked.png", "locked.tovi", "locked.json", "readable.tovi", "closed"}));
    EXPECT_TRUE(namesIn(closed).empty());
}


// ---------------------------------------------------------------- fitting

// A camera-size JPEG whose left half is one colour and right half another.
testing::Bytes halvesJpeg(int width, int height, std::array<std::uint8_t, 3> left, std::array<std::uint8_t, 3> right) {
    // The cast comes first so that the product is computed in size_t. Three bytes per pixel, red
    // first, which is the reverse of what decoded pictures give back.
    testing::Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The boundary lies at width / 2, column 2000 of a picture 4000 wide; frames that keep
            // clear of it see one colour only.
            const auto& c = x < width / 2 ? left : right;
            std::memcpy(rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3, c.data(), 3);
        }
    return testing::writeJpeg(width, height, 3, rgb, 85);
}

// The middle pixel of a slot's full-size picture in the pack, blue first.
std::array<int, 3> slotMiddle(const fs::path& pack, int slot, const fs::path& folder) {
    // EXPECT is used because ASSERT needs a function that returns void. The slot is counted from
    // 1, and `folder` has to be one where "streams" can be made and removed again.
    EXPECT_EQ(pivora({"extract", pack.string(), "-d", (folder / "streams").string()}).exitCode, 0);
    char name[32];
    std::snprintf(name, sizeof name, "slot%02d-large.jpg", slot);
    const DecodedPicture d = decodePictureFile(folder / "streams" / name, kPackPictureSize);
    EXPECT_TRUE(d.ok());
    // Without a decoded picture there are no rows to read, so zeros are returned; the failure has
    // been recorded by the line before.
    if (!d.ok()) return {};
    // Row 1080 and column 1920 are the middle of 3840 x 2160; a pixel takes three bytes.
    const std::uint8_t* p = d.picture.row(1080) + 1920 * 3;
    fs::remove_all(folder / "streams");
    return {p[0], p[1], p[2]};
}

TEST(BuildFit, CropMakesAPackOfSixteenCameraJpegs) {
    testing::TemporaryFolder folder;
    std::vector<std::string> args = {"build", "-o", (folder / "camera.tovi").string(), "--title", "Camera", "--fit", "crop"};
    // None of these has the shape of 16:9: two are 4:3, one is 3:2 and one stands upright, so each
    // has to lose something at the edges. Taken in turn, each size serves four slots.
    const Size sizes[] = {{4000, 3000}, {6000, 4000}, {3000, 4000}, {4032, 3024}};
    for (int i = 0; i < 16; ++i) {
        const Size size = sizes[i % 4];
        const fs::path path = folder / ("photo" + std::to_string(i + 1) + ".jpg");
        // The whole picture has one colour, so the result does not depend on which part the crop
        // keeps. Only red changes from slot to slot and tells which picture ended up where.
        testing::writeBytes(path, testing::uniformJpeg(size.width, size.height, static_cast<std::uint8_t>(i * 15), 90, 200));
        args.push_back(path.string());
    }
    const CommandRun run = pivora(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json report = json::parse(pivora({"inspect", (folder / "camera.tovi").string(), "--json"}).out);
    EXPECT_TRUE(report["complete"].get<bool>());
    for (const json& slot : report["slots"]) {
        EXPECT_EQ(slot["large"]["width"], 3840);
        EXPECT_EQ(slot["large"]["height"], 2160);
    }
    const std::array<int, 3> middle = slotMiddle(folder / "camera.tovi", 6, folder.path());
    // Slot 6 comes from i = 5, so its red is 5 * 15 = 75, and its photo is the 6000 x 4000 one.
    // The values are in the order blue, green, red, and the margin of 4 allows for the rounding of
    // two JPEG encodings.
    EXPECT_NEAR(middle[2], 75, 4);
    EXPECT_NEAR(middle[1], 90, 4);
    EXPECT_NEAR(middle[0], 200, 4);
}

// Each picture's own "fit": a frame on the left half shows the left half's
// colour, one on the right half the right's; "pad" leaves bars of its colour.
TEST(BuildFit, ManifestFramesChooseThePartShown) {
    testing::TemporaryFolder folder;
    // Left half red, right half blue, divided at column 2000.
    testing::writeBytes(folder / "halves.jpg", halvesJpeg(4000, 3000, {230, 20, 20}, {20, 20, 230}));
    json pictures = json::array();
    for (int i = 0; i < 16; ++i) {
        json entry = {{"path", "halves.jpg"}};
        // Covers columns 100 to 1699, wholly in the red half. The frame of the next entry covers
        // 2200 to 3799 in the blue one. Both are 16:9 and have to be enlarged 2.4 times.
        if (i == 0) entry["fit"] = {{"x", 100}, {"y", 500}, {"width", 1600}, {"height", 900}};
        else if (i == 1) entry["fit"] = {{"x", 2200}, {"y", 0}, {"width", 1600}, {"height", 900}};
        else if (i == 2) entry["fit"] = "pad=#00ff00";
        else entry["fit"] = "crop";
        pictures.push_back(entry);
    }
    testing::writeBytes(folder / "pack.json", json{{"title", "Halves"}, {"pictures", pictures}}.dump());
    const CommandRun run = pivora({"build", "-o", (folder / "halves.tovi").string(), "--manifest", (folder / "pack.json").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const fs::path pack = folder / "halves.tovi";
    const std::array<int, 3> left = slotMiddle(pack, 1, folder.path());
    const std::array<int, 3> right = slotMiddle(pack, 2, folder.path());
    // Index 2 is red and index 0 blue. The limits are wide, since the test asks which half was
    // taken and not how exactly the colour was kept.
    EXPECT_GT(left[2], 180);
    EXPECT_LT(left[0], 60);
    EXPECT_GT(right[0], 180);
    EXPECT_LT(right[2], 60);
    // Padded: a 4:3 picture 2880 wide between bars of 480 each side.
    EXPECT_EQ(pivora({"extract", pack.string(), "-d", (folder / "streams").string()}).exitCode, 0);
    const DecodedPicture padded = decodePictureFile(folder / "streams" / "slot03-large.jpg", kPackPictureSize);
    ASSERT_TRUE(padded.ok());
    // Column 100 lies in the left bar. Scaling 4000 x 3000 to a height of 2160 multiplies by 0.72
    // and gives 2880 columns, so the bars are (3840 - 2880) / 2 = 480 wide. Pure green is expected
    // there.
    const std::uint8_t* bar = padded.picture.row(1080) + 100 * 3;
    EXPECT_NEAR(bar[1], 255, 4);
    EXPECT_NEAR(bar[2], 0, 4);
}

TEST(BuildFit, BadFitsAreNamedAndNothingIsWritten) {
    testing::TemporaryFolder folder;
    // A sound photo of the wrong size, so the errors below come from the way it is to be fitted
    // and not from the file.
    testing::writeBytes(folder / "photo.jpg", testing::uniformJpeg(4000, 3000, 10, 20, 30));
    struct Row {
        const char* name;
        // Null means that the entry gets no "fit" at all, which is not the same as a bad one. Such
        // rows test the command-line option or the rule that holds without any fit.
        json fit;
        std::vector<std::string> extra;  // command-line options
        std::string said;
    };
    // The first frame ends at 3000 + 1600 = 4600, beyond the width of 4000, though its shape is
    // right. The second lies inside the picture but is 4:3. So each row breaks one rule and must
    // be answered with the message for that rule.
    const Row rows[] = {
        {"frame past the right edge", {{"x", 3000}, {"y", 0}, {"width", 1600}, {"height", 900}}, {},
         "photo.jpg: the frame x 3000, y 0, 1600 × 900 reaches outside the picture, which is 4000 × 3000"},
        {"frame not 16:9", {{"x", 0}, {"y", 0}, {"width", 1600}, {"height", 1200}}, {}, "is not 16:9"},
        {"frame without a height", {{"x", 0}, {"y", 0}, {"width", 1600}}, {}, "picture 1: \"fit\" must be"},
        {"unknown fit", "stretch", {}, "picture 1: \"fit\" must be \"crop\", \"pad\" or \"pad=COLOUR\""},
        {"bad bar colour", nullptr, {"--fit", "pad=#12345"}, "--fit has the colour \"#12345\""},
        {"no fit: the exact size", nullptr, {}, "photo.jpg: 4000 × 3000, a picture must be 3840 × 2160"},
    };
    for (const Row& row : rows) {
        json pictures = json::array();
        for (int i = 0; i < 16; ++i) {
            json entry = {{"path", "photo.jpg"}};
            // Only the first picture gets the bad fit. Rows with another error still list sixteen
            // pictures, so the count is not what is refused.
            if (i == 0 && !row.fit.is_null()) entry["fit"] = row.fit;
            pictures.push_back(entry);
        }
        testing::writeBytes(folder / "pack.json", json{{"title", "Bad"}, {"pictures", pictures}}.dump());
        std::vector<std::string> args = {"build", "-o", (folder / "bad.tovi").string(), "--manifest",
                                         (folder / "pack.json").string()};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        const CommandRun run = pivora(args);
        EXPECT_NE(run.exitCode, 0) << row.name;
        EXPECT_NE(run.err.find(row.said), std::string::npos) << row.name << ": " << run.err;
        EXPECT_FALSE(fs::exists(folder / "bad.tovi")) << row.name;
    }
}

}  // namespace
}  // namespace pivora
