// pivora build / inspect / extract, run as the program runs them.
#include <gtest/gtest.h>
#include <png.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "app/cli/commands.h"
#include "pack/pack_project.h"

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
    // Pictures are counted 1 to 16, as the slots are.
    EXPECT_NE(build.err.find("step 1/65: encoding full-size picture 1\n"), std::string::npos);
    EXPECT_NE(build.err.find("step 17/65: encoding reduced picture 1\n"), std::string::npos);
    EXPECT_NE(build.err.find("step 65/65: writing full-size picture 16\n"), std::string::npos);
    EXPECT_EQ(build.err.find("picture 0"), std::string::npos);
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
    };
    for (const Case& c : cases) {
        const CommandRun run = pivora(c.args);
        EXPECT_NE(run.exitCode, 0) << c.name;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(readBytes(out).size(), 15u) << c.name;
    }
    EXPECT_FALSE(fs::exists(folder() / "extracted.tovi"));
    for (const auto& e : fs::directory_iterator(folder())) {
        EXPECT_EQ(e.path().filename().string().rfind(".kept", 0), std::string::npos) << "a temporary file was left";
    }
}

// Texts from a manifest go into the pack exactly; inspect shows them with
// control characters escaped for the terminal and exact in JSON, and a title
// of nothing but spaces as those spaces.
TEST_F(PackCommands, TitlesOfSpacesAndControlCharactersReadBack) {
    const std::string spaces(kHeaderTextUnits, ' ');
    json manifest{{"title", spaces}, {"author", "\x1b[2JAnn"}};
    json list = json::array();
    for (int i = 0; i < 16; ++i) list.push_back({{"path", pictureName(i)}});
    list[3]["comment"] = "bell\x07 and \xC2\x9B" "31m";
    manifest["pictures"] = list;
    std::ofstream(folder() / "texts.json") << manifest.dump();
    const fs::path out = folder() / "texts.tovi";
    const CommandRun build = pivora({"build", "--manifest", (folder() / "texts.json").string(), "-o", out.string()});
    ASSERT_EQ(build.exitCode, 0) << build.err;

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

// A manifest's problems are each reported once, where they lie, and nothing
// is written.
TEST_F(PackCommands, ManifestProblemsAreReportedWhereTheyLie) {
    const fs::path out = folder() / "kept-by-manifest.tovi";
    std::ofstream(out) << "an earlier pack";
    auto manifestWith = [&](const std::function<void(json&)>& change) {
        json manifest{{"title", "T"}};
        json list = json::array();
        for (int i = 0; i < 16; ++i) list.push_back({{"path", pictureName(i)}});
        manifest["pictures"] = list;
        change(manifest);
        return manifest.dump();
    };
    const std::string fifty(50, 'x');
    struct Case {
        const char* name;
        std::string manifest;
        std::vector<std::string> errors;  // every line of the error output, in order
    };
    const std::string m = (folder() / "m.json").string();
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
        {"long_title_cut_before_a_pair",
         manifestWith([&](json& j) { j["title"] = std::string(39, 'x') + "\xF0\x9F\x98\x80" + "yy"; }),
         {"pivora: the title \"" + std::string(39, 'x') + "…\" is 43 UTF-16 units long; at most 32 fit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(m, std::ios::trunc | std::ios::binary) << c.manifest;
        const CommandRun run = pivora({"build", "--manifest", m, "-o", out.string()});
        EXPECT_NE(run.exitCode, 0);
        std::vector<std::string> lines;
        std::istringstream err(run.err);
        for (std::string line; std::getline(err, line);) lines.push_back(line);
        EXPECT_EQ(lines, c.errors);
        EXPECT_EQ(readBytes(out).size(), 15u);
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
