// The installed program: `cmake --install` of this build tree into a prefix of
// the test's own, then what is there, whether the desktop's validators accept
// the desktop entry, the metadata and the MIME type, and whether the installed
// command line works from its own folder.
#include <gtest/gtest.h>

#include <QMimeDatabase>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/picture_files.h"

namespace pivora {
namespace {

namespace fs = std::filesystem;

// Installs the build tree once into a temporary prefix and checks the result from several sides:
// file list and modes, links, the running command line, desktop entry, metadata, MIME package and
// manual pages. The suite's set-up runs the install, and the tests share that tree, writing their
// own files beside it and not into it. Outside programs go through run(), which returns exit code
// and output for the tests to compare. The cmake program, the build folder and the expected
// version come from environment variables, an unset one reading as empty text. Where a validator
// is missing, a test skips only after the checks that need no tool.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The exit code stays -1 when the program never started and becomes -2 when it crashed, so neither
// can pass for the 0 the tests expect.
struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs one program to its end and collects both output channels. Arguments are passed as a list
// without a shell, so paths with spaces such as "Pivora Builder.languages" need no quoting.
ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(environment);
    QStringList list;
    for (const std::string& a : arguments) list << QString::fromStdString(a);
    p.start(QString::fromStdString(program), list);
    ProcessResult r;
    if (!p.waitForStarted(10000)) {
        r.err = program + " did not start";
        return r;
    }
    p.waitForFinished(120000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    // QProcess buffers both channels while waitForFinished runs, so a program with much output
    // does not block on a full pipe before it is read here.
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

using testing::fileText;

// A validator from the Debian packages ./dev installs; the empty text when it is missing.
std::string tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name)).toStdString();
}

// One picture of the pack's size, a PNG of one colour (small on disk, quick to encode).
void writePicture(const fs::path& path) {
    const testing::Bytes bytes = testing::uniformPng(3840, 2160, 200, 120, 40);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // another program opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

// The common stem of the desktop entry, metadata, MIME package and application icon names; the
// checks inside those files build on it too.
const std::string kAppId = "com.kestravo.PivoraBuilder";

// Every file the install puts under the prefix, and nothing else.
const std::set<std::string>& expectedFiles() {
    // Built on the first call and then shared. The sorted order of std::set is what set_difference
    // relies on later.
    static const std::set<std::string> files = [] {
        std::set<std::string> f = {
            "bin/pivora",
            "bin/pivora-builder",
            "lib/pivora-builder/pivora",
            "lib/pivora-builder/pivora-builder",
            "lib/pivora-builder/Pivora Builder.languages",
            "lib/pivora-builder/Pivora Builder en.pdf",
            "lib/pivora-builder/Pivora Builder de.pdf",
            "lib/pivora-builder/Pivora Builder hu.pdf",
            "share/applications/" + kAppId + ".desktop",
            "share/metainfo/" + kAppId + ".metainfo.xml",
            "share/mime/packages/" + kAppId + ".xml",
            "share/man/man1/pivora.1.gz",
            "share/man/man1/pivora-builder.1.gz",
            "share/doc/pivora-builder/copyright",
            "share/doc/pivora-builder/changelog.gz",
            "share/icons/hicolor/scalable/apps/" + kAppId + ".svg",
            "share/icons/hicolor/scalable/mimetypes/application-x-pivora-pack.svg",
        };
        // Seven sizes with two icons each make 14 files, beside the 17 listed above: 31 in all.
        // Side 16 gives the folder share/icons/hicolor/16x16.
        for (const char* side : {"16", "24", "32", "48", "64", "128", "256"}) {
            const std::string folder = std::string("share/icons/hicolor/") + side + "x" + side;
            f.insert(folder + "/apps/" + kAppId + ".png");
            f.insert(folder + "/mimetypes/application-x-pivora-pack.png");
        }
        return f;
    }();
    return files;
}

// Holds the one installed tree for the whole suite. The members are static because the install
// runs once, before the first test, and not for each test object.
class InstallTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        workspace = new QTemporaryDir();
        ASSERT_TRUE(workspace->isValid());
        // The prefix is a subfolder of the workspace, so what tests write into work() never shows
        // up when the installed tree is listed.
        prefix = new fs::path(fs::path(workspace->path().toStdString()) / "usr");
        const ProcessResult install = run(environmentValue("PIVORA_CMAKE"),
                                {"--install", environmentValue("PIVORA_BUILD_DIR"), "--prefix", prefix->string()});
        ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    }
    static void TearDownTestSuite() {
        delete prefix;
        // Destroying the QTemporaryDir also removes the folder from disk, with the installed tree
        // and all the tests' files.
        delete workspace;
    }

    static fs::path at(const std::string& relative) { return *prefix / relative; }
    static fs::path work() { return fs::path(workspace->path().toStdString()); }

    static QTemporaryDir* workspace;
    static fs::path* prefix;
};

QTemporaryDir* InstallTree::workspace = nullptr;
fs::path* InstallTree::prefix = nullptr;

TEST_F(InstallTree, HoldsEveryFileAndNothingElse) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(*prefix)) {
        // is_directory follows links, so a link to a folder would go unnoticed without the
        // is_symlink test. Plain folders are not recorded, not even empty ones.
        if (entry.is_symlink() || !entry.is_directory()) {
            found.insert(entry.path().lexically_relative(*prefix).string());
        }
    }
    std::vector<std::string> missing, extra;
    // What is expected but not found; the second call swaps the ranges to get what is found but
    // not expected.
    std::set_difference(expectedFiles().begin(), expectedFiles().end(), found.begin(), found.end(),
                        std::back_inserter(missing));
    std::set_difference(found.begin(), found.end(), expectedFiles().begin(), expectedFiles().end(),
                        std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "missing: " << ::testing::PrintToString(missing);
    EXPECT_TRUE(extra.empty()) << "not expected: " << ::testing::PrintToString(extra);

    // Installed files are readable by everyone; only the programs are executable.
    for (const std::string& f : expectedFiles()) {
        // These are links, and status() follows them: bin/pivora would show the program's 0755 and
        // fail against the 0644 expected of other files.
        if (f.rfind("bin/", 0) == 0) continue;
        const fs::perms p = fs::status(at(f)).permissions();
        const bool program = f == "lib/pivora-builder/pivora" || f == "lib/pivora-builder/pivora-builder";
        // The whole mode is compared, so a group-write or setuid bit fails as well.
        EXPECT_EQ(p, program ? fs::perms(0755) : fs::perms(0644)) << f;
    }
}

// The programs find their folder through the link, so the links must lead
// into the program folder, relatively, to stay right under any prefix.
TEST_F(InstallTree, CommandsOnThePathAreRelativeLinksIntoTheProgramFolder) {
    for (const std::string command : {"pivora", "pivora-builder"}) {
        const fs::path link = at("bin/" + command);
        ASSERT_TRUE(fs::is_symlink(link)) << command;
        // Compares the link's stored text, which would also match a dangling link; the canonical
        // paths below prove that it leads to the real program.
        EXPECT_EQ(fs::read_symlink(link), fs::path("../lib/pivora-builder") / command);
        EXPECT_EQ(fs::canonical(link), fs::canonical(at("lib/pivora-builder/" + command)));
    }
}

// Started through its link from an unrelated folder, the installed command
// line knows its version, reads the installed language archive and builds a
// pack that it reads back as complete.
TEST_F(InstallTree, InstalledCommandLineWorksFromItsFolder) {
    const std::string pivora = at("bin/pivora").string();
    const ProcessResult version = run(pivora, {"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "pivora " + environmentValue("PIVORA_VERSION") + "\n");

    const fs::path languages = at("lib/pivora-builder/Pivora Builder.languages");
    EXPECT_TRUE(fs::is_regular_file(languages)) << "the languages are installed as one archive";
    const ProcessResult catalogue = run(pivora, {"lang", "catalogue", languages.string()});
    EXPECT_EQ(catalogue.exitCode, 0) << catalogue.err;
    for (const char* id : {"en_GB", "de_DE", "hu_HU"}) {
        EXPECT_NE(catalogue.out.find(id), std::string::npos) << id << " missing from\n" << catalogue.out;
    }

    const fs::path picture = work() / "picture.png";
    writePicture(picture);
    // The output is named without an extension; the pack is looked for below as installed.tovi.
    std::vector<std::string> build = {"build", "-o", (work() / "installed").string(), "--title", "Installed",
                                      "--author", "Install test", "--threads", "4"};
    // The same picture fills all 16 slots, so one file on disk is enough.
    for (int slot = 0; slot < 16; ++slot) build.push_back(picture.string());
    const ProcessResult built = run(pivora, build);
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
    const fs::path pack = work() / "installed.tovi";
    const ProcessResult inspected = run(pivora, {"inspect", "--json", pack.string()});
    EXPECT_EQ(inspected.exitCode, 0) << inspected.out << inspected.err;
    EXPECT_NE(inspected.out.find("\"Installed\""), std::string::npos) << inspected.out;

    // The installed MIME type knows the built pack by its name and by its content.
    const fs::path unnamed = work() / "renamed.bin";
    // The copy loses the .tovi ending, leaving only the content to identify it.
    fs::copy_file(pack, unnamed);
    // Set before the QMimeDatabase is used, so that it searches the installed tree in place of the
    // system's and the user's data folders. Both variables stay set for this process, and programs
    // run later inherit them.
    qputenv("XDG_DATA_DIRS", (prefix->string() + "/share").c_str());
    qputenv("XDG_DATA_HOME", (work() / "no-user-data").string().c_str());
    const QMimeDatabase mime;
    // Matching by extension looks at the name alone, so any.tovi need not exist.
    const QMimeType byName = mime.mimeTypeForFile(QStringLiteral("any.tovi"), QMimeDatabase::MatchExtension);
    EXPECT_EQ(byName.name().toStdString(), "application/x-pivora-pack");
    const QMimeType byContent =
        mime.mimeTypeForFile(QString::fromStdString(unnamed.string()), QMimeDatabase::MatchContent);
    EXPECT_EQ(byContent.name().toStdString(), "application/x-pivora-pack");
    // This is the name of the installed mimetypes icons, so the desktop can find them for a pack.
    EXPECT_EQ(byContent.iconName().toStdString(), "application-x-pivora-pack");
}

TEST_F(InstallTree, DesktopEntryValidatesAndNamesWhatIsInstalled) {
    const fs::path entry = at("share/applications/" + kAppId + ".desktop");
    const std::string text = fileText(entry);
    // The line breaks on both sides make this match a whole line: an Exec with a further argument,
    // or a TryExec, would not do.
    EXPECT_NE(text.find("\nExec=pivora-builder\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=" + kAppId + "\n"), std::string::npos);
    // The program opens no file named on its command line, so the entry
    // claims no file type; the pack's type stays registered on its own.
    EXPECT_EQ(text.find("MimeType="), std::string::npos);
    // Only the first category is fixed; others may follow.
    EXPECT_NE(text.find("\nCategories=Graphics;"), std::string::npos);

    const std::string validator = tool("desktop-file-validate");
    if (validator.empty()) GTEST_SKIP() << "desktop-file-validate is missing (Debian: desktop-file-utils)";
    const ProcessResult valid = run(validator, {entry.string()});
    EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
    // The validator can print hints and still exit with 0, so its output has to be empty too.
    EXPECT_EQ(valid.out + valid.err, "");  // no hints either
}

TEST_F(InstallTree, MetadataValidatesAndCarriesTheVersion) {
    const fs::path metadata = at("share/metainfo/" + kAppId + ".metainfo.xml");
    const std::string text = fileText(metadata);
    // The search text ends at the date's opening quote, so the version is checked and the date may
    // be anything.
    EXPECT_NE(text.find("<release version=\"" + environmentValue("PIVORA_VERSION") + "\" date=\""),
              std::string::npos);
    EXPECT_NE(text.find("<launchable type=\"desktop-id\">" + kAppId + ".desktop</launchable>"), std::string::npos);
    // Any at sign fails this, so the metadata cannot hold an e-mail address either.
    EXPECT_EQ(text.find('@'), std::string::npos) << "a placeholder was left unfilled";
    EXPECT_EQ(text.find("<mediatype>"), std::string::npos);

    const std::string validator = tool("appstreamcli");
    if (validator.empty()) GTEST_SKIP() << "appstreamcli is missing (Debian: appstream)";
    // Without network access the result does not depend on whether the web addresses in the
    // metadata can be reached.
    const ProcessResult valid = run(validator, {"validate", "--no-net", "--no-color", metadata.string()});
    EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
}

// update-mime-database reads the package as the desktop does after installing
// it, and says what it cannot parse.
TEST_F(InstallTree, MimePackageIsReadByTheMimeDatabase) {
    const std::string updater = tool("update-mime-database");
    if (updater.empty()) GTEST_SKIP() << "update-mime-database is missing (Debian: shared-mime-info)";
    const fs::path database = work() / "mime";
    fs::create_directories(database / "packages");
    // The tool reads the packages subfolder and writes its results beside it, so it works on a
    // copy; run on the prefix, it would add files that the test of the file list rejects.
    fs::copy_file(at("share/mime/packages/" + kAppId + ".xml"), database / "packages" / (kAppId + ".xml"));
    const ProcessResult update = run(updater, {"-V", database.string()});
    EXPECT_EQ(update.exitCode, 0) << update.err;
    // Leaving out the first letter finds both "Error" and "error"; the next line does the same for
    // warnings.
    EXPECT_EQ(update.err.find("rror"), std::string::npos) << update.err;
    EXPECT_EQ(update.err.find("arning"), std::string::npos) << update.err;
    // Lines of globs2 are weight:type:pattern, so starting at the colon accepts any weight.
    EXPECT_NE(fileText(database / "globs2").find(":application/x-pivora-pack:*.tovi"), std::string::npos);
    EXPECT_NE(fileText(database / "magic").find("TOVI"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(database / "application" / "x-pivora-pack.xml"));
}

// The manual pages are compressed without a time stamp, carry the version and
// render without a complaint.
TEST_F(InstallTree, ManualPagesAreCompressedAndRender) {
    // gzip is required, while groff is optional and only its part of the test is left out.
    const std::string gzip = tool("gzip");
    ASSERT_FALSE(gzip.empty());
    const std::string groff = tool("groff");
    for (const std::string page : {"pivora", "pivora-builder"}) {
        const fs::path file = at("share/man/man1/" + page + ".1.gz");
        const std::string bytes = fileText(file);
        // A gzip header is 10 bytes long, so the substrings below stay within the data.
        ASSERT_GE(bytes.size(), 10u) << page;
        EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b") << page;
        // Bytes 4 to 7 hold the modification time, zero meaning none. The length is given because
        // a literal of zero bytes would end at the first one.
        EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << page << ": the gzip header holds a time";
        const ProcessResult text = run(gzip, {"-dc", file.string()});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        EXPECT_NE(text.out.find("\"Pivora Builder " + environmentValue("PIVORA_VERSION") + "\""), std::string::npos)
            << page;
        if (groff.empty()) continue;
        const fs::path plain = work() / (page + ".1");
        std::ofstream(plain, std::ios::binary) << text.out;
        // -ww turns on all warnings and -z suppresses the formatted page, so what arrives on the
        // error channel is complaints.
        const ProcessResult rendered = run(groff, {"-man", "-ww", "-z", "-Tutf8", plain.string()});
        EXPECT_EQ(rendered.exitCode, 0) << page;
        EXPECT_EQ(rendered.err, "") << page;
    }
    // Skipping only here lets the compression and version checks run for both pages first.
    if (groff.empty()) GTEST_SKIP() << "groff is missing (Debian: groff-base); the pages were not rendered";
}

}  // namespace
}  // namespace pivora
