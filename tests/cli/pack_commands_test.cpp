// pivora build / inspect / extract, run as the program runs them.
#include <gtest/gtest.h>
#include <png.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/stat.h>
#include <set>
#include <sstream>

#include "app/cli/commands.h"

namespace pivora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct CommandRun {
    int exitCode = 0;
    std::string out;
    std::string err;
};

CommandRun pivora(std::vector<std::string> args) {
    args.insert(args.begin(), "pivora");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    CLI::App app{"pivora"};
    app.require_subcommand(1);
    cli::setExitCode(0);
    cli::addPackCommands(app);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    CommandRun run;
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
        run.exitCode = cli::exitCode();
    } catch (const CLI::ParseError& e) {
        run.exitCode = app.exit(e);  // as main() does: prints the message
    }
    run.out = ::testing::internal::GetCapturedStdout();
    run.err = ::testing::internal::GetCapturedStderr();
    return run;
}

// A picture of one colour per row band, as a PNG (tiny on disk, quick to encode).
void writePng(const fs::path& path, int width, int height, std::uint8_t shade, bool alpha) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int channels = alpha ? 4 : 3;
    std::vector<png_byte> row(static_cast<std::size_t>(width * channels));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            png_byte* p = &row[static_cast<std::size_t>(x * channels)];
            p[0] = shade;
            p[1] = static_cast<png_byte>(y * 255 / height);
            p[2] = static_cast<png_byte>(255 - shade);
            if (alpha) p[3] = static_cast<png_byte>(x < width / 2 ? 255 : 0);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sixteen full-size pictures (slot 5 with transparency) and a small one, made once.
class PackCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::random_device random;
        folder_ = new fs::path(fs::temp_directory_path() / ("pivora-cli-test-" + std::to_string(random())));
        fs::create_directories(*folder_);
        for (int i = 0; i < 16; ++i) {
            writePng(*folder_ / pictureName(i), 3840, 2160, static_cast<std::uint8_t>(i * 15), i == 4);
        }
        writePng(*folder_ / "beach.png", 1920, 1080, 99, false);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(*folder_, ec);
        delete folder_;
    }
    static std::string pictureName(int i) { return "picture-" + std::to_string(i + 1) + ".png"; }
    static fs::path folder() { return *folder_; }
    static std::vector<std::string> pictures() {
        std::vector<std::string> out;
        for (int i = 0; i < 16; ++i) out.push_back((*folder_ / pictureName(i)).string());
        return out;
    }
    static std::vector<std::string> buildArgs(std::vector<std::string> options, std::vector<std::string> pics) {
        std::vector<std::string> args{"build"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), pics.begin(), pics.end());
        return args;
    }

    static fs::path* folder_;
};
fs::path* PackCommands::folder_ = nullptr;

TEST_F(PackCommands, SixteenPicturesBuildAPackThatInspectsAsCompleteAndExtracts) {
    const fs::path out = folder() / "holiday";
    const CommandRun build =
        pivora(buildArgs({"-o", out.string(), "--title", "Holiday", "--quality", "3", "--threads", "4"}, pictures()));
    ASSERT_EQ(build.exitCode, 0) << build.err;
    EXPECT_NE(build.err.find("step 1/65: encoding full-size picture 0"), std::string::npos);
    EXPECT_NE(build.err.find("step 65/65: writing full-size picture 15"), std::string::npos);
    ASSERT_TRUE(fs::exists(folder() / "holiday.tovi"));

    const CommandRun inspect = pivora({"inspect", (folder() / "holiday.tovi").string(), "--json"});
    ASSERT_EQ(inspect.exitCode, 0) << inspect.err;
    const json report = json::parse(inspect.out);
    EXPECT_TRUE(report["complete"].get<bool>()) << report["problems"].dump();
    EXPECT_EQ(report["title"], "Holiday");
    EXPECT_EQ(report["author"], "");
    EXPECT_EQ(report["packageType"], "3RD PARTY PACKAGE");
    ASSERT_EQ(report["slots"].size(), 16u);
    EXPECT_EQ(report["slots"][0]["comment"], "picture-1.png");
    EXPECT_EQ(report["slots"][15]["comment"], "picture-16.png");
    EXPECT_EQ(report["slots"][4]["small"]["width"], 768);
    EXPECT_EQ(report["slots"][4]["large"]["height"], 2160);
    EXPECT_EQ(report["slots"][4]["large"]["frame"], "SOF0");  // quality 3 is baseline
    std::uint64_t sum = 2377;
    for (const auto& key : {"smallSizes", "largeSizes"}) {
        ASSERT_EQ(report[key].size(), 16u);
        for (const auto& n : report[key]) {
            EXPECT_GT(n.get<std::uint64_t>(), 0u);
            sum += n.get<std::uint64_t>();
        }
    }
    EXPECT_EQ(report["fileSize"].get<std::uint64_t>(), sum);

    const fs::path extracted = folder() / "extracted" / "deeper";
    const CommandRun extract = pivora({"extract", (folder() / "holiday.tovi").string(), "-d", extracted.string()});
    ASSERT_EQ(extract.exitCode, 0) << extract.err;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(extracted)) names.insert(e.path().filename().string());
    EXPECT_EQ(names.size(), 32u);
    const auto large = readBytes(extracted / "slot16-large.jpg");
    EXPECT_EQ(large.size(), report["largeSizes"][15].get<std::size_t>());
    EXPECT_EQ(large[0], 0xFF);
    EXPECT_EQ(large[1], 0xD8);
    EXPECT_EQ(readBytes(extracted / "slot01-small.jpg").size(), report["smallSizes"][0].get<std::size_t>());
}

TEST_F(PackCommands, AManifestGivesCommentsAndPathsRelativeToItsFolder) {
    json manifest{{"title", "Manifest"}, {"author", "Ann"}, {"quality", 1}};
    json list = json::array();
    for (int i = 0; i < 16; ++i) {
        json entry{{"path", pictureName(i)}};
        if (i == 2) entry["comment"] = "a comment of my own";
        list.push_back(entry);
    }
    manifest["pictures"] = list;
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

TEST_F(PackCommands, BadInputIsRefusedAndAnExistingPackSurvives) {
    const fs::path out = folder() / "kept.tovi";
    std::ofstream(out) << "an earlier pack";
    auto withBeach = pictures();
    withBeach[6] = (folder() / "beach.png").string();
    auto fifteen = pictures();
    fifteen.pop_back();
    const std::string thirtyThree(33, 't');
    const std::string thirtyTwoAstral = std::string(30, 't') + "\xF0\x9F\x98\x80";  // 30 + 2 units: fits

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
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
    fs::create_symlink(folder() / "no-such-folder" / "p.tovi", folder() / "dangling-elsewhere.tovi");
    for (const Case& c : cases) {
        const CommandRun run = pivora(c.args);
        EXPECT_NE(run.exitCode, 0) << c.name;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(readBytes(out).size(), 15u) << c.name;
        // Refused before any picture was read or encoded.
        EXPECT_EQ(run.err.find("step 1/"), std::string::npos) << c.name;
    }
    EXPECT_FALSE(fs::exists(folder() / "extracted.tovi"));
    EXPECT_FALSE(fs::exists(folder() / "..tovi"));
    EXPECT_FALSE(fs::exists(folder().parent_path() / "...tovi"));
    EXPECT_FALSE(fs::exists("..tovi"));
    EXPECT_FALSE(fs::exists(folder() / "no-such-folder"));
    for (const auto& e : fs::directory_iterator(folder())) {
        EXPECT_EQ(e.path().filename().string().rfind(".kept", 0), std::string::npos) << "a temporary file was left";
    }
}

TEST_F(PackCommands, InspectAndExtractRefuseDamagedPacks) {
    const fs::path text = folder() / "not-a-pack.tovi";
    std::ofstream(text) << std::string(3000, 'x');
    const CommandRun notPack = pivora({"inspect", text.string()});
    EXPECT_NE(notPack.exitCode, 0);
    EXPECT_NE(notPack.err.find("not-a-pack.tovi: not a pack file"), std::string::npos) << notPack.err;

    const CommandRun missing = pivora({"inspect", (folder() / "missing.tovi").string()});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.err.find("missing.tovi: cannot open"), std::string::npos) << missing.err;

    // A pack whose tables promise one stream that is not there.
    std::vector<char> bytes(2377, ' ');
    const char magic[] = {'T', 'O', 'V', 'I', 0, char(0xE9), 7, 3, 7};
    std::copy(std::begin(magic), std::end(magic), bytes.begin());
    for (int i = 2249; i < 2377; ++i) bytes[static_cast<std::size_t>(i)] = 0;
    bytes[2249] = 100;
    const fs::path cut = folder() / "cut.tovi";
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const CommandRun inspect = pivora({"inspect", cut.string()});
    EXPECT_NE(inspect.exitCode, 0);
    EXPECT_NE(inspect.out.find("complete:      no"), std::string::npos) << inspect.out;
    const CommandRun extract = pivora({"extract", cut.string(), "-d", (folder() / "from-cut").string()});
    EXPECT_NE(extract.exitCode, 0);
    EXPECT_NE(extract.err.find("damaged"), std::string::npos) << extract.err;
    EXPECT_FALSE(fs::exists(folder() / "from-cut"));
}

// A pipe where a file is expected is refused at once, by every command that
// reads a named file; opening it the plain way would wait for a writer forever.
TEST_F(PackCommands, APipeIsRefusedWithoutWaiting) {
    const fs::path pipe = folder() / "pipe.tovi";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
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
    fs::remove(pipe);
}

// Links planted in the folder extract writes into are replaced, never
// followed; a folder under one of the names stops the extraction before
// anything is written.
TEST_F(PackCommands, ExtractReplacesLinksInItsWayAndWritesNothingOutsideTheFolder) {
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
    EXPECT_EQ(readBytes(outside).size(), 8u);
    EXPECT_FALSE(fs::exists(folder() / "links-new-victim.txt"));
    for (const char* name : {"slot02-small.jpg", "slot03-large.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fs::is_symlink(into / name));
        const auto bytes = readBytes(into / name);
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8);
        EXPECT_NE(run.err.find(std::string(name) + " was a symbolic link"), std::string::npos) << run.err;
    }

    const fs::path blocked = folder() / "links-blocked";
    fs::create_directories(blocked / "slot05-large.jpg");
    const CommandRun refused = pivora({"extract", pack.string(), "-d", blocked.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("slot05-large.jpg: cannot write: Is a directory; nothing was extracted"),
              std::string::npos)
        << refused.err;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(blocked)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"slot05-large.jpg"});
}

// A link named as the output is followed, whether or not the file it names
// exists yet: the link stays and the pack is made where it points.
TEST_F(PackCommands, BuildFollowsALinkNamedAsTheOutputEvenWhenItNamesNothingYet) {
    fs::create_directories(folder() / "link-target");
    const fs::path link = folder() / "through-link.tovi";
    fs::create_symlink(fs::path("link-target") / "made.tovi", link);
    const CommandRun run = pivora(buildArgs({"-o", link.string(), "--title", "Linked"}, pictures()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_GT(readBytes(folder() / "link-target" / "made.tovi").size(), 2377u);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder() / "link-target")) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"made.tovi"});
}

}  // namespace
}  // namespace pivora

namespace pivora {
namespace {

// The program itself, once: its main() reaches the pack commands and hands
// back their exit code.
TEST(PivoraProgram, RunsThePackCommands) {
    const char* programDir = std::getenv("PIVORA_PROGRAM_DIR");
    if (programDir == nullptr || !fs::exists(fs::path(programDir) / "pivora"))
        GTEST_SKIP() << "no pivora program built";
    const fs::path program = fs::path(programDir) / "pivora";
    std::random_device random;
    const fs::path folder = fs::temp_directory_path() / ("pivora-program-test-" + std::to_string(random()));
    fs::create_directories(folder);
    const fs::path rc = folder / "rc", err = folder / "err";
    const std::string command = "'" + program.string() + "' inspect '" + (folder / "none.tovi").string() + "' 2> '" +
                                err.string() + "'; echo $? > '" + rc.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    int exitCode = -1;
    std::ifstream(rc) >> exitCode;
    std::stringstream message;
    message << std::ifstream(err).rdbuf();
    fs::remove_all(folder);
    EXPECT_EQ(exitCode, 1);
    EXPECT_NE(message.str().find("none.tovi: cannot open"), std::string::npos) << message.str();
}

}  // namespace
}  // namespace pivora
