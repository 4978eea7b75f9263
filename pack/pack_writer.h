#pragma once
// Writing a pack file: its streams into their places (pack_file.h says
// where stream N goes) as soon as the lengths before them are known, or
// appended in file order by an output that cannot place its bytes; the
// header block; then the complete file, on the disk, handed back to the
// caller, who puts it in the target's place. The writer itself starts no
// thread; one call at a time, from any thread.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "pack/pack_file.h"
#include "pack/pack_project.h"
#include "platform/clock.h"

namespace pivora {

// Where a pack file's bytes go. The default writes a temporary file beside
// the target and renames it into place; tests may give another.
class PackOutput {
public:
    virtual ~PackOutput() = default;
    virtual bool create(const std::filesystem::path& target) = 0;  // false: it could not be made
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;   // appends; false once anything failed
    // An output that can write at any place says so, and is then written
    // with writeAt alone.
    virtual bool placesBytes() const { return false; }
    virtual bool writeAt(std::uint64_t /*offset*/, std::span<const std::uint8_t> /*bytes*/) { return false; }
    // Puts what was written so far on the disk, so that finishing has less
    // to do; false once anything failed.
    virtual bool syncSoFar() { return true; }
    // Makes the complete file safe on the disk without putting it in place
    // (the slow part of committing); commit afterwards only puts it there.
    virtual bool finishWriting() { return true; }
    virtual bool commit() = 0;   // puts the complete file in the target's place
    virtual void abandon() = 0;  // leaves the target as it was, removes what was made
    virtual std::string reason() const { return {}; }
};

// The file that replaces its target only when complete.
std::unique_ptr<PackOutput> replacementFileOutput();

enum class PackStream { Small, Large };

class PackWriter {
public:
    explicit PackWriter(std::unique_ptr<PackOutput> output);
    ~PackWriter();  // abandons a file not handed back

    bool create(const std::filesystem::path& target);
    bool placesStreams() const { return output_->placesBytes(); }

    // With placesStreams: the `kind` stream of `slot` into its place, which
    // `sizes` fix for every stream before it in the file.
    bool place(PackStream kind, int slot, const std::array<EncodedSizes, kSlotCount>& sizes,
               std::span<const std::uint8_t> stream);
    // Syncs what was placed, once a megabyte or more has come since the last
    // sync (the final sync takes the longer the more is left to it).
    bool syncWhenDue();

    // The header block: at the start, or appended. Then, when the output
    // cannot place its bytes, each stream appended in file order.
    bool writeHeader(const PackProject& pack, const std::array<EncodedSizes, kSlotCount>& sizes, const LocalDate& date);
    bool append(std::span<const std::uint8_t> stream);

    // Every byte on the disk; the complete file, not yet in the target's
    // place, is the caller's (null when anything failed).
    std::unique_ptr<PackOutput> finish();
    bool failed() const { return failed_; }
    std::string reason() const { return output_ ? output_->reason() : std::string(); }

private:
    bool ok(bool done);
    std::unique_ptr<PackOutput> output_;
    bool failed_ = false;
    std::uint64_t unsynced_ = 0;
};

}  // namespace pivora
