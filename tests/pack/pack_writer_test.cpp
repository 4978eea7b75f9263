/*
 * Checks that a pack file comes out byte for byte the same whether its streams are placed at their
 * offsets in shuffled order or appended one after another, and that one failed write ends the
 * whole file. The writer owns a MemoryOutput, which keeps its bytes and counters in a Memory
 * belonging to the test, so they can still be read once the writer is gone. The expected bytes
 * come from inFileOrder, which sends the header and the streams straight through a VectorSink.
 * Both ways use the same streams, sizes, project and date, since a difference in one of them would
 * change the bytes.
 */
#include "pack/pack_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace pivora {
namespace {

// An output in memory that tells what was done with it.
struct Memory {
    std::vector<std::uint8_t> bytes;
    int syncs = 0, finishes = 0;
    bool places = true, abandoned = false;
    // Counts down with each write. The write that finds zero fails, and the counter then wraps to
    // SIZE_MAX, so this output would take later writes again; refusals after the first failure
    // must therefore come from the writer.
    std::size_t failAfter = SIZE_MAX;  // writes that succeed
};

class MemoryOutput final : public PackOutput {
public:
    // Holds a reference, so the Memory must be declared before the writer that owns this output.
    explicit MemoryOutput(Memory& m) : m_(m) {}
    bool create(const std::filesystem::path&) override { return true; }
    // Appending is placing at the present end, so both kinds of write share one failure count.
    bool write(std::span<const std::uint8_t> b) override { return writeAt(m_.bytes.size(), b); }
    bool placesBytes() const override { return m_.places; }
    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> b) override {
        if (m_.failAfter-- == 0) return false;
        // A stream placed past the end leaves zeros before it until the streams that belong there
        // arrive.
        if (m_.bytes.size() < offset + b.size()) m_.bytes.resize(offset + b.size());
        std::copy(b.begin(), b.end(), m_.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }
    // Counting and succeeding in one step: the incremented count is above zero.
    bool syncSoFar() override { return ++m_.syncs > 0; }
    bool finishWriting() override { return ++m_.finishes > 0; }
    bool commit() override { return true; }
    void abandon() override { m_.abandoned = true; }

private:
    Memory& m_;
};

struct Streams {
    std::array<std::vector<std::uint8_t>, kSlotCount> small, large;
    std::array<EncodedSizes, kSlotCount> sizes{};
};

Streams someStreams() {
    Streams s;
    for (int i = 0; i < kSlotCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Each slot has its own length and fill byte, and large streams start at 0x80, so a stream
        // at a wrong offset shows in the comparison. Slot 2 gets 114 bytes of 0x02 and 92000 bytes
        // of 0x82.
        s.small[k].assign(100 + 7 * k, static_cast<std::uint8_t>(i));
        s.large[k].assign(i == 5 ? 0 : 90000 + 1000 * k, static_cast<std::uint8_t>(0x80 + i));  // slot 5: no stream
        s.sizes[k] = {static_cast<std::uint32_t>(s.small[k].size()), static_cast<std::uint32_t>(s.large[k].size())};
    }
    return s;
}

PackProject somePack() {
    PackProject pack;
    resetPack(pack);
    setHeaderFields(pack, u"Writer", u"Test", 5);
    return pack;
}

// The file in file order, as the format defines it.
std::vector<std::uint8_t> inFileOrder(const Streams& s) {
    std::vector<std::uint8_t> out;
    VectorSink sink(out);
    writeHeaderBlock(sink, somePack(), s.sizes, {2026, 12, 31});
    for (const auto& stream : s.small) writeImageData(sink, stream);
    for (const auto& stream : s.large) writeImageData(sink, stream);
    return out;
}

// Streams placed in any order, the header last, make the file that
// appending in file order makes; the writer syncs only once a megabyte has
// come since the last sync, and the file comes back only once finished.
TEST(PackWriter, PlacedInAnyOrderOrAppendedTheFileIsTheSame) {
    const Streams s = someStreams();
    // Fixed seeds, so a failing order can be run again.
    for (const unsigned seed : {1u, 2u, 3u}) {
        Memory m;
        PackWriter writer(std::make_unique<MemoryOutput>(m));
        ASSERT_TRUE(writer.create("pack.tovi"));
        std::vector<int> order(2 * kSlotCount);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(seed));
        for (const int n : order) {
            // Numbers below kSlotCount stand for small streams, the rest for large ones:
            // kSlotCount + 2 is the large stream of slot 2.
            const bool large = n >= kSlotCount;
            const int slot = n % kSlotCount;
            EXPECT_TRUE(writer.place(large ? PackStream::Large : PackStream::Small, slot, s.sizes,
                                     (large ? s.large : s.small)[static_cast<std::size_t>(slot)]));
            // Asked after every stream; it answers true also when no sync is due, as the count of
            // one below shows.
            EXPECT_TRUE(writer.syncWhenDue());
        }
        EXPECT_TRUE(writer.writeHeader(somePack(), s.sizes, {2026, 12, 31}));
        EXPECT_EQ(m.syncs, 1) << "about 1.8 MB placed: one sync at the first megabyte";
        EXPECT_NE(writer.finish(), nullptr);
        EXPECT_EQ(m.finishes, 1);
        EXPECT_FALSE(m.abandoned);
        EXPECT_EQ(m.bytes, inFileOrder(s)) << "seed " << seed;
    }

    Memory appended;
    // With an output that does not place bytes the order of the calls makes the file: header,
    // small streams, then large ones.
    appended.places = false;
    PackWriter writer(std::make_unique<MemoryOutput>(appended));
    ASSERT_TRUE(writer.create("pack.tovi"));
    EXPECT_TRUE(writer.writeHeader(somePack(), s.sizes, {2026, 12, 31}));
    for (const auto& stream : s.small) EXPECT_TRUE(writer.append(stream));
    for (const auto& stream : s.large) EXPECT_TRUE(writer.append(stream));
    EXPECT_NE(writer.finish(), nullptr);
    EXPECT_EQ(appended.bytes, inFileOrder(s));
}

// After the first failed write nothing more is written, nothing comes back
// and the file is abandoned.
TEST(PackWriter, AFailedWriteFailsEverythingAfterIt) {
    const Streams s = someStreams();
    Memory m;
    m.failAfter = 3;
    {
        PackWriter writer(std::make_unique<MemoryOutput>(m));
        ASSERT_TRUE(writer.create("pack.tovi"));
        // Slots 0 to 2 use up the three writes that succeed, so slot 3 meets the failing one.
        for (int slot = 0; slot < 3; ++slot) EXPECT_TRUE(writer.place(PackStream::Small, slot, s.sizes, s.small[static_cast<std::size_t>(slot)]));
        EXPECT_FALSE(writer.place(PackStream::Small, 3, s.sizes, s.small[3]));
        EXPECT_FALSE(writer.place(PackStream::Small, 4, s.sizes, s.small[4]));
        EXPECT_FALSE(writer.writeHeader(somePack(), s.sizes, {2026, 12, 31}));
        EXPECT_TRUE(writer.failed());
        EXPECT_EQ(writer.finish(), nullptr);
        EXPECT_EQ(m.finishes, 0);
    }
    // Checked after the inner block, when the writer has been destroyed.
    EXPECT_TRUE(m.abandoned);
}

}  // namespace
}  // namespace pivora
