// The archive reader on hand-built archives (both layouts, stored and packed
// entries, damage of every kind) and on archives from our writer.
#include "localization/language_archive.h"

#include <gtest/gtest.h>

#include <random>

#include "localization/language_archive_writer.h"
#include "tests/archive/archive_fixtures.h"
#include "tests/preferences/test_files.h"

namespace pivora {
namespace {

using test::Bytes;
using test::bytesOf;
using test::RawEntry;
using test::storedEntry;

class ArchiveTest : public ::testing::Test {
protected:
    std::filesystem::path write(const Bytes& bytes, std::string_view name = "Pivora Builder.languages") {
        const auto path = folder_ / name;
        test::writeFile(path, bytes);
        return path;
    }

    // Opens the bytes as an archive file; the test fails when that is refused.
    LanguageArchive& openBytes(const Bytes& bytes) {
        archive_.close();
        EXPECT_TRUE(archive_.open(write(bytes)));
        return archive_;
    }

    test::TemporaryFolder folder_;
    LanguageArchive archive_;
};

// Blocks of 5 content bytes, each "X" followed by a match of 4 at offset 1.
const Bytes kRunBlockA{0x41, 0x00, 0x80, 0x00};
const Bytes kRunBlockB{0x42, 0x00, 0x80, 0x00};

RawEntry packedEntry(std::string name, std::uint64_t size, const Bytes& stream) {
    return {size, stream.size(), static_cast<std::int16_t>(name.size()), std::move(name), stream};
}

Bytes blocks(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) test::appendBytes(out, p);
    return out;
}

TEST_F(ArchiveTest, OpeningChecksTheSignature) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool opens;
    };
    const std::vector<Case> cases{
        {"current", bytesOf("2zlp"), true},
        {"older", bytesOf("1zlp"), true},
        {"empty_file", {}, false},
        {"three_bytes", bytesOf("2zl"), false},
        {"other_signature", bytesOf("2zlb"), false},
        {"capital_letters", bytesOf("2ZLP"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LanguageArchive archive;
        EXPECT_EQ(archive.open(write(c.bytes)), c.opens);
        EXPECT_EQ(archive.openError(), c.opens ? ArchiveError::None : ArchiveError::NotAnArchive);
    }
    LanguageArchive archive;
    EXPECT_FALSE(archive.open(folder_ / "missing"));
    EXPECT_EQ(archive.openError(), ArchiveError::CannotOpen);
    EXPECT_FALSE(archive.open(folder_.path()));  // a folder
    EXPECT_EQ(archive.openError(), ArchiveError::CannotOpen);
    EXPECT_TRUE(archive.entryNames().empty());
    EXPECT_FALSE(archive.extract(u"x").has_value());
}

TEST_F(ArchiveTest, SignatureAloneHasNoEntries) {
    LanguageArchive& archive = openBytes(bytesOf("2zlp"));
    EXPECT_TRUE(archive.entryNames().empty());
    EXPECT_FALSE(archive.listDamaged());
}

TEST_F(ArchiveTest, StoredEntriesInBothLayouts) {
    const std::vector<RawEntry> entries{
        storedEntry("en_GB.language", bytesOf("english")),
        storedEntry("empty.language", {}),
        // stored because storedSize equals size, whatever its first bytes say
        storedEntry("looks_packed", bytesOf("1zlb\0\0\0\0 not a packed stream")),
        storedEntry("Twice", bytesOf("first")),
        storedEntry("twice", bytesOf("other case")),
        storedEntry("Twice", bytesOf("second")),
        storedEntry("magyar \xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91.language", bytesOf("hu")),
    };
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "1zlp" : "2zlp");
        LanguageArchive& archive = openBytes(test::rawArchive(entries, older));
        EXPECT_EQ(archive.layout(), older ? LanguageArchive::Layout::Older : LanguageArchive::Layout::Current);
        EXPECT_EQ(archive.entryNames(),
                  (std::vector<std::u16string>{u"en_GB.language", u"empty.language", u"looks_packed", u"Twice",
                                               u"twice", u"Twice", u"magyar árvíztűrő.language"}));
        EXPECT_FALSE(archive.listDamaged());
        EXPECT_EQ(archive.extract(u"en_GB.language"), bytesOf("english"));
        const auto empty = archive.extract(u"empty.language");
        ASSERT_TRUE(empty.has_value());
        EXPECT_TRUE(empty->empty());
        EXPECT_EQ(archive.extract(u"looks_packed"), bytesOf("1zlb\0\0\0\0 not a packed stream"));
        EXPECT_EQ(archive.extract(u"Twice"), bytesOf("first"));
        EXPECT_EQ(archive.extract(u"twice"), bytesOf("other case"));
        EXPECT_FALSE(archive.extract(u"TWICE").has_value());
        EXPECT_EQ(archive.extract(u"magyar árvíztűrő.language"), bytesOf("hu"));
        EXPECT_FALSE(archive.extract(u"missing.language").has_value());
    }
}

TEST_F(ArchiveTest, PackedEntriesDecodeBlockByBlock) {
    const std::vector<RawEntry> entries{
        packedEntry("two_blocks", 10, test::packedStream(10, 5, blocks({kRunBlockA, kRunBlockB}))),
        // the last block holds the rest: 5 + 2
        packedEntry("short_last_block", 7, test::packedStream(7, 5, blocks({kRunBlockA, {0x43, 0x00, 0x00, 0x43}}))),
        packedEntry("one_large_block", 5, test::packedStream(5, std::uint64_t{1} << 40, kRunBlockA)),
        packedEntry("trailing_bytes", 5, test::packedStream(5, 5, blocks({kRunBlockA, {1, 2, 3}}))),
        packedEntry("empty_packed", 0, test::packedStream(0, 0, {})),
    };
    LanguageArchive& archive = openBytes(test::rawArchive(entries));
    EXPECT_EQ(archive.extract(u"two_blocks"), bytesOf("AAAAABBBBB"));
    EXPECT_EQ(archive.extract(u"short_last_block"), bytesOf("AAAAACC"));
    EXPECT_EQ(archive.extract(u"one_large_block"), bytesOf("AAAAA"));
    EXPECT_EQ(archive.extract(u"trailing_bytes"), bytesOf("AAAAA"));
    const auto empty = archive.extract(u"empty_packed");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST_F(ArchiveTest, DamagedPackedStreamsFail) {
    struct Case {
        const char* name;
        std::uint64_t size;
        Bytes stream;
        ArchiveError error;
    };
    // "B" then a match of 4 at offset 2: reaches into the previous block,
    // which a block may not do.
    const Bytes reachesBack{0x42, 0x00, 0x80, 0x01};
    const std::vector<Case> cases{
        {"wrong_signature", 10, test::packedStream(10, 5, blocks({kRunBlockA, kRunBlockB}), "1zlc"), ArchiveError::NotPacked},
        {"shorter_than_its_header", 10, Bytes{'1', 'z', 'l', 'b', 0, 0, 0, 0}, ArchiveError::NotPacked},
        {"stream_size_differs", 10, test::packedStream(5, 5, kRunBlockA), ArchiveError::SizeMismatch},
        {"block_size_zero", 10, test::packedStream(10, 0, blocks({kRunBlockA, kRunBlockB})), ArchiveError::BadBlockSize},
        {"last_block_missing", 10, test::packedStream(10, 5, kRunBlockA), ArchiveError::BadBlock},
        {"block_cut_short", 10, test::packedStream(10, 5, blocks({kRunBlockA, {0x42, 0x00, 0x80}})), ArchiveError::BadBlock},
        {"match_into_previous_block", 10, test::packedStream(10, 5, blocks({kRunBlockA, reachesBack})),
         ArchiveError::BadBlock},
        {"absurd_size", std::uint64_t{1} << 62, test::packedStream(std::uint64_t{1} << 62, 5, kRunBlockA),
         ArchiveError::EntryTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes content{1, 2, 3};
        EXPECT_EQ(decodePackedStream(c.stream, c.size, content), c.error);
        EXPECT_TRUE(content.empty());
    }
}

TEST_F(ArchiveTest, DamagedEntryFailsAlone) {
    const std::vector<RawEntry> entries{
        storedEntry("before", bytesOf("fine")),
        packedEntry("damaged", 10, test::packedStream(10, 5, kRunBlockA)),  // second block missing
        // a lying header: neither size may be allocated
        {std::uint64_t{1} << 62, 4, 5, "giant", bytesOf("tiny")},
        {3, std::uint64_t{1} << 62, 5, "huge!", {}},
        storedEntry("after", bytesOf("also fine")),
    };
    LanguageArchive& archive = openBytes(test::rawArchive(entries));
    // "huge!" claims more data than the file holds, so the list ends there.
    EXPECT_EQ(archive.entryNames(), (std::vector<std::u16string>{u"before", u"damaged", u"giant", u"huge!"}));
    EXPECT_TRUE(archive.listDamaged());
    EXPECT_EQ(archive.extract(u"before"), bytesOf("fine"));
    std::vector<std::uint8_t> content;
    EXPECT_EQ(archive.extractEntry(1, content), ArchiveError::BadBlock);
    EXPECT_EQ(archive.extractEntry(2, content), ArchiveError::EntryTooLarge);
    EXPECT_EQ(archive.extractEntry(3, content), ArchiveError::EntryTooLarge);
    EXPECT_EQ(archive.extractEntry(4, content), ArchiveError::NoSuchEntry);

    // With the data intact, the entries after a damaged one stay readable.
    LanguageArchive& again = openBytes(test::rawArchive({entries[0], entries[1], entries[4]}));
    EXPECT_FALSE(again.extract(u"damaged").has_value());
    EXPECT_EQ(again.extract(u"after"), bytesOf("also fine"));
}

TEST_F(ArchiveTest, DamagedListEndsEarly) {
    const RawEntry good = storedEntry("good", bytesOf("kept"));
    struct Case {
        const char* name;
        Bytes archive;
        std::vector<std::u16string> names;
        bool damaged;
    };
    Bytes partialFixedPart = test::rawArchive({good});
    partialFixedPart.resize(partialFixedPart.size() + 17, 0);  // one byte short of a fixed part
    Bytes nameCutOff = test::rawArchive({good, {1, 1, 10, "abc", {}}});
    Bytes dataCutOff = test::rawArchive({good, {6, 6, 3, "cut", bytesOf("abc")}});
    const std::vector<Case> cases{
        {"negative_name_length", test::rawArchive({good, {1, 1, -1, "", bytesOf("x")}, good}), {u"good"}, true},
        {"name_past_the_end", nameCutOff, {u"good"}, true},
        {"data_past_the_end", dataCutOff, {u"good", u"cut"}, true},
        {"less_than_a_fixed_part_left", partialFixedPart, {u"good"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LanguageArchive& archive = openBytes(c.archive);
        EXPECT_EQ(archive.entryNames(), c.names);
        EXPECT_EQ(archive.listDamaged(), c.damaged);
        EXPECT_EQ(archive.extract(u"good"), bytesOf("kept"));
        EXPECT_FALSE(archive.extract(u"cut").has_value());
    }
    // The older layout needs 24 bytes for a fixed part: 18 are not enough.
    Bytes older = test::rawArchive({good}, true);
    older.resize(older.size() + 18, 0);
    LanguageArchive& archive = openBytes(older);
    EXPECT_EQ(archive.entryNames(), std::vector<std::u16string>{u"good"});
    EXPECT_FALSE(archive.listDamaged());
}

std::vector<ArchiveEntryContent> sampleEntries() {
    return {
        {u"en_GB.language", test::languageLikeText(120, 1)},
        {u"empty.language", {}},
        {u"x", bytesOf("x")},
        {u"noise.bin", test::randomBytes(3000, 2)},
        {u"de_DE.language", test::languageLikeText(200, 3)},
    };
}

TEST_F(ArchiveTest, WriterRoundTripsForEveryBlockSize) {
    const auto entries = sampleEntries();
    for (const std::uint64_t blockSize : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{7}, std::uint64_t{4096},
                                          std::uint64_t{1} << 20}) {
        SCOPED_TRACE(blockSize);
        const auto path = folder_ / "written.languages";
        ASSERT_EQ(writeLanguageArchive(path, entries, blockSize), ArchiveWriteError::None);
        LanguageArchive archive;
        ASSERT_TRUE(archive.open(path));
        ASSERT_EQ(archive.entries().size(), entries.size());
        EXPECT_FALSE(archive.listDamaged());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(i);
            const LanguageArchive::Entry& entry = archive.entries()[i];
            EXPECT_EQ(archive.entryNames()[i], entries[i].name);
            EXPECT_EQ(entry.size, entries[i].content.size());
            EXPECT_LE(entry.storedSize, entry.size);
            EXPECT_EQ(archive.extract(entries[i].name), entries[i].content);
        }
        // Noise does not shrink, so it is stored plain; text shrinks once
        // blocks are long enough to hold repeats.
        EXPECT_TRUE(archive.entries()[3].isStored());
        EXPECT_EQ(archive.entries()[0].isStored(), blockSize < 4096);
    }
}

TEST_F(ArchiveTest, WriterRefusesWhatNoReaderTakes) {
    const auto path = folder_ / "kept.languages";
    test::writeFile(path, bytesOf("earlier"));
    const std::vector<ArchiveEntryContent> longest{{std::u16string(32767, u'n'), bytesOf("a")}};
    const std::vector<ArchiveEntryContent> tooLong{{std::u16string(32766, u'n') + u"é", bytesOf("a")}};  // 32768 bytes
    EXPECT_EQ(writeLanguageArchive(path, tooLong), ArchiveWriteError::NameTooLong);
    EXPECT_EQ(writeLanguageArchive(path, longest, 0), ArchiveWriteError::BadBlockSize);
    EXPECT_EQ(test::readFile(path), bytesOf("earlier"));
    EXPECT_EQ(writeLanguageArchive(folder_ / "missing" / "a.languages", longest), ArchiveWriteError::CannotCreate);

    ASSERT_EQ(writeLanguageArchive(path, longest), ArchiveWriteError::None);
    LanguageArchive archive;
    ASSERT_TRUE(archive.open(path));
    EXPECT_EQ(archive.extract(longest[0].name), bytesOf("a"));
}

// Every cut and many single-byte changes of a real archive: never a stray
// access (the sanitizers watch), and an entry either fails or gives as many
// bytes as it declares.
TEST_F(ArchiveTest, TruncatedAndCorruptedArchivesNeverStray) {
    const std::vector<ArchiveEntryContent> entries{
        {u"en_GB.language", test::languageLikeText(40, 5)},
        {u"hu_HU.language", test::languageLikeText(40, 6)},
        {u"stored.bin", test::randomBytes(64, 7)},
    };
    Bytes original;
    ASSERT_EQ(encodeLanguageArchive(entries, 512, original), ArchiveWriteError::None);

    const auto check = [&](const Bytes& bytes, bool truncated) {
        LanguageArchive archive;
        if (!archive.open(write(bytes))) return;
        std::vector<std::uint8_t> content;
        for (std::size_t i = 0; i < archive.entries().size(); ++i) {
            if (archive.extractEntry(i, content) != ArchiveError::None) continue;
            ASSERT_EQ(content.size(), archive.entries()[i].size);
            if (truncated) {
                ASSERT_EQ(content, entries[i].content);
            }
        }
    };
    for (std::size_t length = 0; length < original.size(); ++length) {
        SCOPED_TRACE(length);
        check(Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length)), true);
    }
    std::mt19937 random(11);
    for (int round = 0; round < 1500; ++round) {
        Bytes changed = original;
        changed[random() % changed.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
        check(changed, false);
    }
}

}  // namespace
}  // namespace pivora
