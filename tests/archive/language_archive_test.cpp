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

// googletest builds a new fixture for each test, so every test starts with its own folder and an
// unopened reader. Tests that need several readers, or one that has never been opened, declare
// their own instead of using the member.
class ArchiveTest : public ::testing::Test {
protected:
    // With the default name each call replaces the file the previous call wrote, so a test holds
    // one such archive at a time and later bytes overwrite earlier ones.
    std::filesystem::path write(const Bytes& bytes, std::string_view name = "Pivora Builder.languages") {
        const auto path = folder_ / name;
        test::writeFile(path, bytes);
        return path;
    }

    // Opens the bytes as an archive file; the test fails when that is refused.
    LanguageArchive& openBytes(const Bytes& bytes) {
        // The reader lets go of the earlier file before write() replaces it under the same name.
        // The reference returned is always the fixture's own reader, so a second call also changes
        // what a reference from the first call shows.
        archive_.close();
        // This is an EXPECT because the ASSERT macros return without a value and cannot stand in a
        // function that returns a reference. After a refusal the test therefore runs on with a
        // reader that has nothing open.
        EXPECT_TRUE(archive_.open(write(bytes)));
        return archive_;
    }

    // Members are destroyed in reverse order of declaration, so the reader goes before the folder
    // that its file lies in. Keep the folder declared first.
    test::TemporaryFolder folder_;
    LanguageArchive archive_;
};

// Blocks of 5 content bytes, each "X" followed by a match of 4 at offset 1.
const Bytes kRunBlockA{0x41, 0x00, 0x80, 0x00};
// The first byte is the literal 'B'. The next two form a tag word, low byte first, 0x8000, whose
// top bit announces a match. The last byte is the low part of the offset less one, so 0x00 means
// offset 1 and the block unpacks to "BBBBB". Block A differs only in its literal.
const Bytes kRunBlockB{0x42, 0x00, 0x80, 0x00};

using test::packedEntry;

// Joins the parts with nothing between them, neither a length nor a separator. This lets a test
// leave out a block, cut one short or put stray bytes after the last one.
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
    // Exactly four bytes decide, compared with case. Files that can be read but are too short,
    // even the empty one, count as NotAnArchive; CannotOpen is kept for paths that give no file to
    // read.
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
        // A new reader for each case, so an error left by the case before cannot pass for this
        // one's.
        LanguageArchive archive;
        EXPECT_EQ(archive.open(write(c.bytes)), c.opens);
        EXPECT_EQ(archive.openError(), c.opens ? ArchiveError::None : ArchiveError::NotAnArchive);
    }
    LanguageArchive archive;
    EXPECT_FALSE(archive.open(folder_ / "missing"));
    EXPECT_EQ(archive.openError(), ArchiveError::CannotOpen);
    EXPECT_FALSE(archive.open(folder_.path()));  // a folder
    EXPECT_EQ(archive.openError(), ArchiveError::CannotOpen);
    // After a failed open the reader has to behave like one with no entries: an empty list, and no
    // content for whatever name is asked.
    EXPECT_TRUE(archive.entryNames().empty());
    EXPECT_FALSE(archive.extract(u"x").has_value());
}

// A list that stops exactly at the end of the file is complete, even when it stops right after the
// signature, so having no entries must not be reported as damage.
TEST_F(ArchiveTest, SignatureAloneHasNoEntries) {
    LanguageArchive& archive = openBytes(bytesOf("2zlp"));
    EXPECT_TRUE(archive.entryNames().empty());
    EXPECT_FALSE(archive.listDamaged());
}

TEST_F(ArchiveTest, StoredEntriesInBothLayouts) {
    // The names are UTF-8 in the archive and UTF-16 from the reader, which the accented name
    // checks. "Twice" appears two times and once more in lower case, to pin down how a lookup by
    // name chooses.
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
    // The same entries must give the same answers in both layouts; only the signature and the form
    // of the entry headers may differ.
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
        // An empty entry is a value holding no bytes, while a missing entry is no value at all.
        // The ASSERT keeps the next line from dereferencing an empty optional.
        ASSERT_TRUE(empty.has_value());
        EXPECT_TRUE(empty->empty());
        EXPECT_EQ(archive.extract(u"looks_packed"), bytesOf("1zlb\0\0\0\0 not a packed stream"));
        // Both entries called "Twice" are listed, but a lookup by name takes the first. The second
        // can be reached only by its index. Lookups respect case, so "TWICE" finds nothing.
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
    // A block yields the smaller of the block size and what is still to come. That is why a
    // declared block size of 2^40 is fine for an entry of 5 bytes: its only block gives 5. Bytes
    // left over after the last block are ignored.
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
    // These go straight to the decoder, with the size an entry would declare beside the stream. In
    // "absurd_size" the two sizes agree, so only the size limit can refuse it. In reachesBack one
    // byte of the block exists when the match starts, so offset 2 points one byte before the
    // block, at the last 'A' of the block in front.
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
        // Filled beforehand, so that the check for emptiness shows that a failure clears the
        // caller's buffer, and not merely that nothing was written to it.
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
    // Damage further on must not cost the entries in front of it.
    EXPECT_EQ(archive.extract(u"before"), bytesOf("fine"));
    std::vector<std::uint8_t> content;
    EXPECT_EQ(archive.extractEntry(1, content), ArchiveError::BadBlock);
    // The entry declares 2^62 bytes of content but stores 4, so the limit on the content size
    // refuses it. The next entry is the reverse, 3 bytes of content and 2^62 stored, and gets the
    // same error although its data also runs past the end of the file.
    EXPECT_EQ(archive.extractEntry(2, content), ArchiveError::EntryTooLarge);
    EXPECT_EQ(archive.extractEntry(3, content), ArchiveError::EntryTooLarge);
    // The list ended with "huge!" at index 3, so "after" was never listed and index 4 does not
    // exist.
    EXPECT_EQ(archive.extractEntry(4, content), ArchiveError::NoSuchEntry);

    // With the data intact, the entries after a damaged one stay readable.
    LanguageArchive& again = openBytes(test::rawArchive({entries[0], entries[1], entries[4]}));
    // This is the same reader as before, now on a file where the damaged entry's sizes are right.
    // The list can step over its data, so only its own content is lost.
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
    // In the current layout the fixed part of an entry takes 18 bytes, so 17 spare bytes cannot
    // begin another one. They are passed over without being called damage.
    partialFixedPart.resize(partialFixedPart.size() + 17, 0);  // one byte short of a fixed part
    // The header promises a name of 10 bytes and only 3 follow, so there is no name to list.
    Bytes nameCutOff = test::rawArchive({good, {1, 1, 10, "abc", {}}});
    // The name is complete and 3 of the 6 data bytes are there. Such an entry is listed, but its
    // content is refused.
    Bytes dataCutOff = test::rawArchive({good, {6, 6, 3, "cut", bytesOf("abc")}});
    // An entry is listed once its whole name has been read, and the list ends at the first entry
    // that cannot be stepped over. With a negative name length the place of the next entry is
    // unknown, so the good entry behind it is not found either.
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
    // In the current layout these 18 zero bytes would be a whole fixed part and add an entry with
    // an empty name. The check fails if the reader measures an older archive by the current
    // layout's header.
    older.resize(older.size() + 18, 0);
    LanguageArchive& archive = openBytes(older);
    EXPECT_EQ(archive.entryNames(), std::vector<std::u16string>{u"good"});
    EXPECT_FALSE(archive.listDamaged());
}

// The order matters: the round trip test relies on text at index 0 and noise at index 3. The names
// differ from one another, so that a lookup by name finds the entry meant.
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
        // An ASSERT, because the loop and the checks after it index both lists by the same number.
        ASSERT_EQ(archive.entries().size(), entries.size());
        EXPECT_FALSE(archive.listDamaged());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(i);
            const LanguageArchive::Entry& entry = archive.entries()[i];
            EXPECT_EQ(archive.entryNames()[i], entries[i].name);
            EXPECT_EQ(entry.size, entries[i].content.size());
            // Equal sizes mark an entry as stored plain, so the writer may use the packed form
            // only where it is smaller. A packed entry of exactly its content's size would be read
            // back as plain bytes.
            EXPECT_LE(entry.storedSize, entry.size);
            EXPECT_EQ(archive.extract(entries[i].name), entries[i].content);
        }
        // Noise does not shrink, so it is stored plain; text shrinks once
        // blocks are long enough to hold repeats.
        EXPECT_TRUE(archive.entries()[3].isStored());
        // Each block starts with a literal and matches stay inside their block, so blocks of 1, 2
        // or 7 bytes save less than the packing costs and the text is stored plain. At 4096 and
        // 2^20 it is packed.
        EXPECT_EQ(archive.entries()[0].isStored(), blockSize < 4096);
    }
}

TEST_F(ArchiveTest, WriterRefusesWhatNoReaderTakes) {
    const auto path = folder_ / "kept.languages";
    test::writeFile(path, bytesOf("earlier"));
    const std::vector<ArchiveEntryContent> longest{{std::u16string(32767, u'n'), bytesOf("a")}};
    // The limit is 32767 bytes of UTF-8, not characters. This name has 32767 UTF-16 units, but the
    // last one takes two bytes: 32766 + 2 = 32768, one too many.
    const std::vector<ArchiveEntryContent> tooLong{{std::u16string(32766, u'n') + u"é", bytesOf("a")}};  // 32768 bytes
    EXPECT_EQ(writeLanguageArchive(path, tooLong), ArchiveWriteError::NameTooLong);
    EXPECT_EQ(writeLanguageArchive(path, longest, 0), ArchiveWriteError::BadBlockSize);
    // Both refusals above must leave the existing file as it was.
    EXPECT_EQ(test::fileBytes(path), bytesOf("earlier"));
    // The writer does not create missing folders.
    EXPECT_EQ(writeLanguageArchive(folder_ / "missing" / "a.languages", longest), ArchiveWriteError::CannotCreate);

    // The longest name allowed is not only accepted but also found again by the reader, so both
    // sides agree on the limit.
    ASSERT_EQ(writeLanguageArchive(path, longest), ArchiveWriteError::None);
    LanguageArchive archive;
    ASSERT_TRUE(archive.open(path));
    EXPECT_EQ(archive.extract(longest[0].name), bytesOf("a"));
}

// The writer adds entries one at a time and gives the bytes the archive
// encoded whole gives; given up at any point, it leaves the earlier file.
TEST_F(ArchiveTest, TheStreamingWriterGivesTheEncodedBytesOrNothing) {
    const auto entries = sampleEntries();
    const auto path = folder_ / "written.languages";
    for (const std::uint64_t blockSize : {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{1} << 20}) {
        SCOPED_TRACE(blockSize);
        Bytes encoded;
        ASSERT_EQ(encodeLanguageArchive(entries, blockSize, encoded), ArchiveWriteError::None);
        // Runs from no entry to all five. The first five rounds give up after that many entries,
        // and only the last one commits.
        for (std::size_t added = 0; added <= entries.size(); ++added) {
            SCOPED_TRACE(added);
            // Written anew in each round, so that a failed round can be told from one that
            // replaced the file.
            test::writeFile(path, bytesOf("earlier"));
            LanguageArchiveWriter writer;
            ASSERT_EQ(writer.create(path, blockSize), ArchiveWriteError::None);
            for (std::size_t i = 0; i < added; ++i) {
                ASSERT_EQ(writer.add(entries[i].name, entries[i].content), ArchiveWriteError::None);
            }
            if (added < entries.size()) {
                // A name no reader takes fails the writer; nothing after it is taken.
                EXPECT_EQ(writer.add(std::u16string(32768, u'n'), bytesOf("a")), ArchiveWriteError::NameTooLong);
                // This entry is valid in itself. It gets the earlier error because a failure
                // sticks: the writer keeps its first error and returns it from each later add()
                // and from commit().
                EXPECT_EQ(writer.add(entries[added].name, entries[added].content), ArchiveWriteError::NameTooLong);
                EXPECT_EQ(writer.commit(), ArchiveWriteError::NameTooLong);
                EXPECT_EQ(test::fileBytes(path), bytesOf("earlier"));
                continue;
            }
            ASSERT_EQ(writer.commit(), ArchiveWriteError::None);
            // Adding one by one and encoding the whole must agree byte for byte, not just read
            // back alike.
            EXPECT_EQ(test::fileBytes(path), encoded);
        }
    }
    // Counts what is in the folder after all rounds, fifteen of them given up. Only the target may
    // remain, so a writer that ends without a commit has to remove whatever it made.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), std::filesystem::directory_iterator()),
              1);  // nothing left beside it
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
        // Being refused outright is a valid outcome, for instance when the signature is cut or
        // changed.
        if (!archive.open(write(bytes))) return;
        std::vector<std::uint8_t> content;
        for (std::size_t i = 0; i < archive.entries().size(); ++i) {
            if (archive.extractEntry(i, content) != ArchiveError::None) continue;
            ASSERT_EQ(content.size(), archive.entries()[i].size);
            // A cut leaves the bytes in front of it as they were, so what can still be extracted
            // must equal the original, and index i still means the same entry. A changed byte may
            // alter plain content unnoticed or shift the list, so there only the size is compared.
            if (truncated) {
                ASSERT_EQ(content, entries[i].content);
            }
        }
    };
    for (std::size_t length = 0; length < original.size(); ++length) {
        SCOPED_TRACE(length);
        check(Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length)), true);
    }
    // The fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937 random(11);
    for (int round = 0; round < 1500; ++round) {
        Bytes changed = original;
        // The mask lies between 1 and 255, never 0, so the XOR changes the byte every time.
        changed[random() % changed.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
        check(changed, false);
    }
}

// The beginning of an entry, as the catalogue reads it: only as much content
// is produced as the reader asks for, in pieces that double, and the damage
// found is the damage inside what was produced.
TEST_F(ArchiveTest, ABeginningIsReadOnlyAsFarAsItIsNeeded) {
    const Bytes text = test::languageLikeText(3000, 21);  // about 100 KB
    std::vector<RawEntry> entries{
        storedEntry("stored", text),
        packedEntry("packed", text.size(), test::packedStream(text.size(), text.size(), [&] {
                        // Packs the whole text as a single block, with the block size equal to the
                        // content size. Reading only the start therefore has to stop inside a
                        // block, not just between two.
                        Bytes block;
                        brieflz::compressBlock(text, block);
                        return block;
                    }())),
        packedEntry("packed_small_blocks", 10, test::packedStream(10, 5, blocks({kRunBlockA, kRunBlockB}))),
        packedEntry("second_block_damaged", 10, test::packedStream(10, 5, blocks({kRunBlockA, {0x42, 0x00, 0x80}}))),
    };
    LanguageArchive& archive = openBytes(test::rawArchive(entries));
    struct Case {
        const char* name;
        std::size_t index;
        std::size_t settledAt;  // the reader's answer once it has seen this many bytes
        std::size_t keep;       // the length it asks to keep
        ArchiveError error;
        std::size_t producedAtMost;
    };
    // Pieces of 4096, 8192 and 16384 bytes bring the total to 4096, 12288 and 28672, so a reader
    // that needs 20000 bytes is satisfied after the third. SIZE_MAX stands for a reader that is
    // never satisfied: it gets the whole entry, and its keep value is not used.
    const std::vector<Case> cases{
        {"stored_first_piece", 0, 100, 60, ArchiveError::None, 4096},
        {"stored_third_piece", 0, 20000, 20000, ArchiveError::None, 4096 + 8192 + 16384},
        {"stored_never_settled", 0, SIZE_MAX, 0, ArchiveError::None, text.size()},
        {"packed_first_piece", 1, 100, 60, ArchiveError::None, 4096},
        {"packed_never_settled", 1, SIZE_MAX, 0, ArchiveError::None, text.size()},
        {"small_blocks", 2, SIZE_MAX, 0, ArchiveError::None, 10},
        {"damage_beyond_the_first_piece_is_found", 3, SIZE_MAX, 0, ArchiveError::BadBlock, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count runs on over all reads from this archive, including the full extractions
        // below, so each case is measured by the difference.
        const std::uint64_t before = archive.producedBytes();
        std::vector<std::uint8_t> content{9};
        // Called with what has been produced so far. An empty result asks for more; a number ends
        // the reading and is the length to keep, which may be less than was seen, as with 60 of at
        // least 100 bytes.
        const LanguageArchive::SettledLength settled = [&](std::span<const std::uint8_t> beginning) {
            return beginning.size() >= c.settledAt ? std::optional<std::size_t>(c.keep) : std::nullopt;
        };
        ASSERT_EQ(archive.extractEntryBeginning(c.index, settled, content), c.error);
        EXPECT_LE(archive.producedBytes() - before, c.producedAtMost);
        if (c.error != ArchiveError::None) {
            EXPECT_TRUE(content.empty());
            continue;
        }
        std::vector<std::uint8_t> whole;
        ASSERT_EQ(archive.extractEntry(c.index, whole), ArchiveError::None);
        // The full extraction cut to the kept length is what the beginning must equal. Without a
        // settled length the two must match as a whole.
        if (c.settledAt != SIZE_MAX) whole.resize(c.keep);
        EXPECT_TRUE(content == whole);
    }
}

// Without decoding, the list checks sizes, data and packed headers; damage
// inside a block shows only when the entry is decoded.
TEST_F(ArchiveTest, CheckingAnEntryDecodesNothing) {
    const std::vector<RawEntry> entries{
        storedEntry("stored", bytesOf("fine")),
        packedEntry("block_damaged", 10, test::packedStream(10, 5, kRunBlockA)),
        packedEntry("wrong_signature", 10, test::packedStream(10, 5, kRunBlockA, "1zlc")),
        packedEntry("short_header", 10, Bytes{'1', 'z', 'l', 'b'}),
        packedEntry("size_differs", 10, test::packedStream(5, 5, kRunBlockA)),
        packedEntry("block_size_zero", 10, test::packedStream(10, 0, kRunBlockA)),
        packedEntry("too_large", std::uint64_t{1} << 40, test::packedStream(std::uint64_t{1} << 40, 5, kRunBlockA)),
        {10, 1000, 3, "cut", bytesOf("1zlb")},
    };
    LanguageArchive& archive = openBytes(test::rawArchive(entries));
    // In the order of the entries above. "block_damaged" passes, since its missing second block is
    // noticed only by decoding. "cut" has to come last, because its data runs past the end of the
    // file and the list stops there.
    const std::vector<ArchiveError> expected{
        ArchiveError::None,         ArchiveError::None,          ArchiveError::NotPacked,
        ArchiveError::NotPacked,    ArchiveError::SizeMismatch,  ArchiveError::BadBlockSize,
        ArchiveError::EntryTooLarge, ArchiveError::EntryTruncated,
    };
    ASSERT_EQ(archive.entries().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(archive.checkEntry(i), expected[i]) << archive.entries()[i].name;
    }
    // The proof that no check produced any content, so checking uses up nothing of the archive's
    // read limit.
    EXPECT_EQ(archive.producedBytes(), 0u);
    std::vector<std::uint8_t> content;
    EXPECT_EQ(archive.extractEntry(1, content), ArchiveError::BadBlock);
}

// Entries of 24 MiB of zeros in 300 bytes each: one archive gives at most
// 64 MiB of content, whole entries or beginnings, and refuses the rest.
TEST_F(ArchiveTest, OneArchiveGivesAtMostItsReadLimit) {
    constexpr std::size_t kBlock = std::size_t{4} << 20;
    const Bytes bomb = test::repeatedBlockStream({}, 0, kBlock, 6);
    std::vector<RawEntry> entries;
    for (const char* name : {"a", "b", "c", "d"}) entries.push_back(packedEntry(name, 6 * kBlock, bomb));
    const Bytes bytes = test::rawArchive(entries);
    // Makes sure that the file is tiny beside the 96 MiB its four entries declare.
    ASSERT_LT(bytes.size(), 2000u);
    LanguageArchive& archive = openBytes(bytes);
    std::vector<std::uint8_t> content;
    ASSERT_EQ(archive.extractEntry(0, content), ArchiveError::None);
    EXPECT_EQ(content, std::vector<std::uint8_t>(6 * kBlock, 0));
    ASSERT_EQ(archive.extractEntry(1, content), ArchiveError::None);
    // Two entries have given 48 MiB. The declared size is weighed before decoding starts, so the
    // refused entry adds nothing to the count, which stays at twelve blocks.
    EXPECT_EQ(archive.extractEntry(2, content), ArchiveError::ReadLimit);  // 72 MiB would be more
    EXPECT_TRUE(content.empty());
    EXPECT_EQ(archive.producedBytes(), 12 * kBlock);

    // Beginnings count alike: the rest of the limit is used, then refused.
    const LanguageArchive::SettledLength never = [](std::span<const std::uint8_t>) { return std::nullopt; };
    // A beginning is not refused ahead by its declared size, since the reader might settle early.
    // It goes on through the 16 MiB still allowed and fails there, which leaves the count exactly
    // at the limit. The next entry then gets nothing.
    EXPECT_EQ(archive.extractEntryBeginning(2, never, content), ArchiveError::ReadLimit);
    EXPECT_EQ(archive.producedBytes(), kMaxArchiveReadBytes);
    EXPECT_EQ(archive.extractEntryBeginning(3, never, content), ArchiveError::ReadLimit);
    EXPECT_EQ(archive.producedBytes(), kMaxArchiveReadBytes);

    // Opened again, the count starts afresh.
    ASSERT_TRUE(archive.open(write(bytes)));
    // Settles on a length of 0 the first time it is asked. That the count stays at 0 means the
    // reader is asked before the first piece is produced, so even entries of this size cost
    // nothing.
    const LanguageArchive::SettledLength atOnce = [](std::span<const std::uint8_t>) { return std::size_t{0}; };
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(archive.extractEntryBeginning(i, atOnce, content), ArchiveError::None);
    EXPECT_EQ(archive.producedBytes(), 0u);
}

}  // namespace
}  // namespace pivora
