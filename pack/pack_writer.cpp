/*
 * Writes a pack through a PackOutput, by default one that wraps a ReplacementFile. A caller
 * creates the target, then either places streams at offsets worked out from the length tables, or
 * writes the header and appends the streams in order. PackWriter remembers the first failure in
 * failed_, after which its writing steps do nothing and report false. It owns the output until
 * finish hands it over, and committing is left to whoever receives it.
 */
#include "pack/pack_writer.h"

#include "platform/files.h"

namespace pivora {

namespace {

constexpr std::uint64_t kSyncStep = 1 << 20;

class ReplacementFileOutput final : public PackOutput {
public:
    bool create(const std::filesystem::path& target) override { return file_.create(target) == FileError::None; }
    bool write(std::span<const std::uint8_t> bytes) override { return file_.write(bytes); }
    bool placesBytes() const override { return true; }
    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        return file_.writeAt(offset, bytes);
    }
    bool syncSoFar() override { return file_.syncSoFar(); }
    bool finishWriting() override { return file_.finishWriting() == FileError::None; }
    bool commit() override { return file_.commit() == FileError::None; }
    void abandon() override { file_.abandon(); }
    std::string reason() const override { return file_.reason(); }

private:
    ReplacementFile file_;
};

// Hands the header block to the output, at the start or appended.
class HeaderSink final : public ByteSink {
public:
    explicit HeaderSink(PackOutput& output) : output_(output) {}
    void append(std::span<const std::uint8_t> bytes) override {
        // Once a write fails, ok stays false and later bytes are dropped. A placing output gets
        // each append at offset 0, so the header block must arrive in a single append.
        ok = ok && (output_.placesBytes() ? output_.writeAt(0, bytes) : output_.write(bytes));
    }
    bool ok = true;

private:
    PackOutput& output_;
};

}  // namespace

std::unique_ptr<PackOutput> replacementFileOutput() { return std::make_unique<ReplacementFileOutput>(); }

PackWriter::PackWriter(std::unique_ptr<PackOutput> output) : output_(std::move(output)) {}

PackWriter::~PackWriter() {
    // The pointer is null after a successful finish, so a file handed back is not abandoned here.
    if (output_) output_->abandon();
}

bool PackWriter::ok(bool done) {
    failed_ = failed_ || !done;
    return !failed_;
}

bool PackWriter::create(const std::filesystem::path& target) { return ok(output_->create(target)); }

bool PackWriter::place(PackStream kind, int slot, const std::array<EncodedSizes, kSlotCount>& sizes,
                       std::span<const std::uint8_t> stream) {
    // An empty stream counts as success: it takes up no bytes, so there is nothing to place.
    if (failed_ || stream.empty()) return !failed_;
    const std::uint64_t offset =
        kind == PackStream::Small ? smallStreamOffset(sizes, slot) : largeStreamOffset(sizes, slot);
    unsynced_ += stream.size();
    return ok(output_->writeAt(offset, stream));
}

bool PackWriter::syncWhenDue() {
    // After two placed streams of 600,000 bytes the count is 1,200,000, over the step of
    // 1,048,576, so the second call syncs and counting restarts from 0.
    if (failed_ || unsynced_ < kSyncStep) return !failed_;
    unsynced_ = 0;
    return ok(output_->syncSoFar());
}

bool PackWriter::writeHeader(const PackProject& pack, const std::array<EncodedSizes, kSlotCount>& sizes,
                             const LocalDate& date) {
    if (failed_) return false;
    HeaderSink sink(*output_);
    writeHeaderBlock(sink, pack, sizes, date);
    return ok(sink.ok);
}

bool PackWriter::append(std::span<const std::uint8_t> stream) {
    if (failed_ || stream.empty()) return !failed_;
    return ok(output_->write(stream));
}

std::unique_ptr<PackOutput> PackWriter::finish() {
    // When finishing fails the output stays with the writer, whose destructor then abandons it.
    if (failed_ || !ok(output_->finishWriting())) return nullptr;
    return std::move(output_);
}

}  // namespace pivora
