// Project files: written and read back whole, the manifests the command line
// has always read still read, and every bad file refused with a clear reason
// and nothing half-read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/project_file.h"
#include "tests/support/files.h"

namespace pivora {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// Fills every slot with a picture, so a test only changes the slots it is about. The picture files
// are never created, because writing and reading a project do not need them. The refusal test
// searches the written text for these very values ("Comment C", quality 9, the date, the title),
// so changing one here means changing its case there.
Project sampleProject(const fs::path& folder) {
    Project p;
    p.title = u"Küsten";
    p.author = u"Ann";
    // A leap day: valid in 2024, and the refusal test makes it impossible by changing only the
    // year to 2023.
    p.date = LocalDate{2024, 2, 29};
    p.quality = 9;
    for (int i = 0; i < kSlotCount; ++i) {
        ProjectSlot& s = p.slots[slotIndex(i)];
        s.kind = ProjectSlotKind::Picture;
        // Slots count from 0 and file names from 1: slot 0 gets picture-1.png and "Comment A",
        // slot 15 gets picture-16.png and "Comment P".
        s.file = folder / ("picture-" + std::to_string(i + 1) + ".png");
        s.comment = u"Comment " + std::u16string(1, static_cast<char16_t>(u'A' + i));
    }
    return p;
}

TEST(ProjectFile, RoundTripsEveryKindOfSlotAndWritesPathsUnderItsFolderRelative) {
    TemporaryFolder folder;
    Project p = sampleProject(folder.path());
    p.slots[1].file = folder.path() / "sub" / "deeper.jpg";
    // An empty slot keeps its place in the list as null, so the slots after it do not move up.
    p.slots[2] = ProjectSlot{};  // empty
    p.slots[3].file = "/elsewhere/outside.bmp";
    // The slot number is held from 0 but written from 1, so 15 here is the "slot": 16 looked for
    // below.
    p.slots[4] = ProjectSlot{ProjectSlotKind::PackSlot, folder.path() / "old.tovi", 15, u"Harbour"};
    // No comment at all, unlike the empty one of the next slot; the comparison of the whole
    // project needs the two kept apart.
    p.slots[5] = ProjectSlot{ProjectSlotKind::PackSlot, "/packs/other.tovi", 0, std::nullopt};
    p.slots[6].comment = u"";  // an empty comment stays empty, not the file name
    // A picture's own fit, of every kind.
    p.slots[7].fit = PictureFit{PictureFit::Kind::Crop, {}, {}};
    p.slots[8].fit = PictureFit{PictureFit::Kind::Pad, {}, {}};
    // Bars of a colour are written in hexadecimal: 32, 48, 64 gives "pad=#203040", while the
    // default bars above give plain "pad".
    p.slots[9].fit = PictureFit{PictureFit::Kind::Pad, {}, {32, 48, 64}};
    // The half pixel shows that a frame's fractions survive the round trip.
    p.slots[10].fit = PictureFit{PictureFit::Kind::Frame, {400, 250.5, 3200, 1800}, {}};
    const fs::path file = folder / "coasts.json";
    std::string reason;
    ASSERT_EQ(writeProjectFile(file, p, &reason), FileError::None) << reason;
    // The project file alone is left: writing leaves no helper file beside it.
    EXPECT_EQ(folder.names(), (std::set<std::string>{"coasts.json"}));

    const std::string text = testing::fileText(file);
    // Only parts are looked for, so the order of the keys is left open. The closing quote in "pad"
    // keeps that part from matching "pad=#203040", so each needs its own slot.
    for (const char* part : {"\"path\": \"picture-1.png\"", "\"path\": \"sub/deeper.jpg\"",
                             "\"path\": \"/elsewhere/outside.bmp\"", "\"pack\": \"old.tovi\"", "\"slot\": 16",
                             "\"pack\": \"/packs/other.tovi\"", "\"date\": \"2024-02-29\"", "\"version\": 1", "null",
                             "\"fit\": \"crop\"", "\"fit\": \"pad\"", "\"fit\": \"pad=#203040\"", "\"width\": 3200"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    }
    const ProjectRead read = readProjectFile(file);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(*read.project, p);

    // Without a date the file has none, and the build takes its day.
    p.date.reset();
    ASSERT_EQ(writeProjectFile(file, p), FileError::None);
    EXPECT_EQ(testing::fileText(file).find("\"date\""), std::string::npos);
    // A failed read gives an empty optional, which never equals a project, so this also checks
    // that the read succeeded.
    EXPECT_EQ(readProjectFile(file).project, p);
}

// A manifest as `pivora build --manifest` has always read it: no version, no
// date, comments left out (the file's name then), relative and absolute paths.
TEST(ProjectFile, ReadsTheCommandLinesManifests) {
    TemporaryFolder folder;
    std::string pictures;
    // Only the second entry has an absolute path and a comment; the others show the relative path
    // and the missing comment.
    for (int i = 1; i <= 16; ++i) {
        pictures += std::string(i == 1 ? "" : ", ") +
                    (i == 2 ? "{\"path\": \"/abs/two.png\", \"comment\": \"Two\"}"
                            : "{\"path\": \"p" + std::to_string(i) + ".png\"}");
    }
    testing::writeBytes(folder / "m.json", "{\"title\": \"T\", \"quality\": 3, \"pictures\": [" + pictures + "]}");
    const ProjectRead read = readProjectFile(folder / "m.json");
    ASSERT_TRUE(read.ok()) << read.message();
    const Project& p = *read.project;
    EXPECT_EQ(p.title, u"T");
    EXPECT_EQ(p.author, u"");
    EXPECT_EQ(p.quality, 3);
    EXPECT_FALSE(p.date);
    EXPECT_EQ(p.slots[0].file, folder.path() / "p1.png");
    // A comment left out becomes the file's name, whereas one written as empty stays empty.
    EXPECT_EQ(p.slots[0].comment, u"p1.png");
    EXPECT_EQ(p.slots[1].file, fs::path("/abs/two.png"));
    EXPECT_EQ(p.slots[1].comment, u"Two");
}

TEST(ProjectFile, RefusesEveryBadFileWithItsReason) {
    TemporaryFolder folder;
    const fs::path file = folder / "bad.json";
    ASSERT_EQ(writeProjectFile(file, sampleProject(folder.path())), FileError::None);
    const std::string good = testing::fileText(file);
    // Makes a bad file by changing the first match in the good text, so each case has one fault.
    // Text that is not found fails the test and comes back unchanged, since replacing at npos
    // would throw.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    struct Case {
        const char* name;
        std::string text;
        std::string reason;  // a part of the message
    };
    // Limits are tried one step past the end: slot 17, quality 11, 65 units of comment. The pack
    // cases replace only the start of the fourth entry, whose comment and closing brace stay, and
    // they depend on the writer's line breaks and indentation. The title case also needs the "ü"
    // written as it is, not escaped.
    const std::vector<Case> cases{
        {"truncated", good.substr(0, good.size() / 2), "not valid JSON at line"},
        {"not_json", "Title: Coasts\n", "not valid JSON at line 1, column 1"},
        {"not_an_object", "[1, 2]", "the manifest must be a JSON object"},
        {"unknown_key", replaced("\"quality\"", "\"colour\": 1, \"quality\""),
         "\"colour\" is no key of a project (\"version\", \"title\", \"author\", \"date\", \"quality\", \"pictures\")"},
        {"unknown_key_in_an_entry", replaced("\"path\": \"picture-3.png\"", "\"path\": \"picture-3.png\", \"crop\": 1"),
         "picture 3: \"crop\" is no key of a picture entry (\"path\", \"comment\", \"fit\")"},
        {"newer_version", replaced("\"version\": 1", "\"version\": 2"),
         "made by a newer version of Pivora Builder (project version 2); this one reads projects up to version 1"},
        {"bad_version", replaced("\"version\": 1", "\"version\": \"one\""), "\"version\" must be a whole number"},
        {"impossible_date", replaced("2024-02-29", "2023-02-29"), "\"date\" must be a date written as 2026-12-31"},
        {"date_of_another_shape", replaced("2024-02-29", "29.02.2024"), "\"date\" must be a date written as"},
        {"pack_slot_out_of_range",
         replaced("{\n      \"path\": \"picture-4.png\"", "{\"pack\": \"a.tovi\", \"slot\": 17"),
         "picture 4: \"slot\" must be a whole number from 1 to 16"},
        {"pack_slot_without_a_path", replaced("{\n      \"path\": \"picture-4.png\"", "{\"pack\": 3, \"slot\": 1"),
         "picture 4: \"pack\" must be the path of a pack file"},
        {"no_title", replaced("\"title\": \"Küsten\",", ""), "a title is needed"},
        {"comment_too_long", replaced("Comment C", std::string(65, 'c')), "is 65 UTF-16 units long; at most 64 fit"},
        {"quality_out_of_range", replaced("\"quality\": 9", "\"quality\": 11"), "the quality must be from 1 to 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeBytes(file, c.text);
        const ProjectRead read = readProjectFile(file);
        EXPECT_FALSE(read.ok());
        // Besides the error, no project may come back, not even the part read before the fault.
        EXPECT_FALSE(read.project);
        EXPECT_NE(read.message().find(c.reason), std::string::npos) << read.message();
    }
    // A list one short is named as such.
    std::string text = good;
    // Two steps make the list short: the sixteenth entry and all after it become a closing null,
    // then that null goes together with the comma before it, leaving valid JSON with 15 entries.
    text.replace(text.find("{\n      \"path\": \"picture-16.png\""), std::string::npos, "null]}");
    text.replace(text.rfind(",\n    null]}"), std::string::npos, "]}");
    testing::writeBytes(file, text);
    EXPECT_NE(readProjectFile(file).message().find("exactly 16 pictures, one per slot in order; 15 were given"),
              std::string::npos)
        << readProjectFile(file).message();
    EXPECT_NE(readProjectFile(folder / "missing.json").message().find("cannot read the manifest"), std::string::npos);
}

TEST(ProjectFile, AFileThatCannotBeWrittenLeavesTheEarlierOne) {
    TemporaryFolder folder;
    const fs::path file = folder / "keep.json";
    testing::writeBytes(file, "earlier");
    std::string reason;
    // The parent folder does not exist, so the write fails whatever rights the test runs with.
    EXPECT_NE(writeProjectFile(folder / "no-such-folder" / "p.json", sampleProject(folder.path()), &reason),
              FileError::None);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(testing::fileText(file), "earlier");
    // Neither the missing folder nor a partly written file has appeared.
    EXPECT_EQ(folder.names(), (std::set<std::string>{"keep.json"}));
}

TEST(ProjectFile, TellsAProjectFromAPackByContent) {
    struct Case {
        const char* name;
        std::string bytes;
        FileKind kind;
    };
    // The pack's bytes hold a NUL, so their length is given; without it the string would end after
    // "TOVI".
    const std::vector<Case> cases{
        {"pack", std::string("TOVI\0\xE9\x07", 7), FileKind::Pack},
        {"project", "{\"title\": \"T\"}", FileKind::Project},
        {"project_after_space_and_a_utf8_mark", "\xEF\xBB\xBF\n  {", FileKind::Project},
        {"a_picture", "\x89PNG\r\n", FileKind::Unknown},
        {"nothing", "", FileKind::Unknown},
        {"half_a_pack_mark", "TOV", FileKind::Unknown},
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileKindByContent(std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size())),
                  c.kind);
        // The name has no extension, so the kind can come only from the bytes, and it must agree
        // with the answer for the same bytes in memory.
        testing::writeBytes(folder / "file", c.bytes);
        EXPECT_EQ(fileKindOf(folder / "file"), c.kind);
    }
    // What cannot be read as a file is Unknown too, so callers get an answer and not an error.
    EXPECT_EQ(fileKindOf(folder / "missing"), FileKind::Unknown);
    EXPECT_EQ(fileKindOf(folder.path()), FileKind::Unknown);  // a folder
}

}  // namespace
}  // namespace pivora
