#include "localization/brieflz.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

namespace pivora::brieflz {

namespace {

// One item reads at most this many input bytes: a marker bit and two gamma
// numbers of at most kMaxGammaBits value bits, each bit with its continuation
// bit (129 bits, so at most 9 tag words), and one offset byte.
constexpr std::size_t kMaxItemInput = 9 * 2 + 1;
// Matches are copied 8 bytes at a time while this much output room remains.
constexpr std::size_t kCopySlack = 8;

// The gamma number that 8 bits begin with, and how many of them it uses;
// 0 bits when it does not end within them.
struct ShortGamma {
    std::uint8_t value = 0;
    std::uint8_t bits = 0;
};

constexpr std::array<ShortGamma, 256> shortGammaTable() {
    std::array<ShortGamma, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned value = 1;
        for (unsigned used = 0; used + 2 <= 8; used += 2) {
            value = value * 2 + (byte >> (7 - used) & 1u);
            if ((byte >> (6 - used) & 1u) == 0) {
                table[byte] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(used + 2)};
                break;
            }
        }
    }
    return table;
}

constexpr std::array<ShortGamma, 256> kShortGammas = shortGammaTable();
// Bit pairs (value bit, continuation bit) from the top: 00 is 2, 10 is 3,
// 01 00 is 4, 11 00 is 6, 01 01 00 is 8; all ones never end.
static_assert(kShortGammas[0x00].value == 2 && kShortGammas[0x00].bits == 2);
static_assert(kShortGammas[0x80].value == 3 && kShortGammas[0x80].bits == 2);
static_assert(kShortGammas[0x40].value == 4 && kShortGammas[0x40].bits == 4);
static_assert(kShortGammas[0xC0].value == 6 && kShortGammas[0xC0].bits == 4);
static_assert(kShortGammas[0x50].value == 8 && kShortGammas[0x50].bits == 6);
static_assert(kShortGammas[0xFF].bits == 0);

// Reads bits and bytes from the front of a block. With kChecked every read
// is checked against the end of the input; without it the caller has made
// sure that kMaxItemInput bytes remain.
struct BitReader {
    const std::uint8_t* next;
    const std::uint8_t* end;
    std::uint32_t tag = 0;
    int bitsLeft = 0;

    // 0 or 1, or -1 when the input has ended. A tag word is taken from the
    // input only when its first bit is needed.
    template <bool kChecked>
    int bit() {
        if (bitsLeft == 0) {
            if (kChecked && end - next < 2) return -1;
            tag = static_cast<std::uint32_t>(next[0]) | static_cast<std::uint32_t>(next[1]) << 8;
            next += 2;
            bitsLeft = 16;
        }
        --bitsLeft;
        const int b = static_cast<int>(tag >> 15) & 1;
        tag <<= 1;
        return b;
    }

    // A gamma number (at least 2): one value bit and one continuation bit at a time.
    template <bool kChecked>
    bool gamma(std::uint64_t& value) {
        // Short numbers (up to 31) are looked up from the next 8 bits when the
        // tag still holds them; the bits mean the same either way.
        if (bitsLeft >= 8) {
            const ShortGamma& known = kShortGammas[(tag >> 8) & 0xFF];
            if (known.bits != 0) {
                value = known.value;
                tag <<= known.bits;
                bitsLeft -= known.bits;
                return true;
            }
        }
        value = 1;
        for (int i = 0; i < kMaxGammaBits; ++i) {
            const int b = bit<kChecked>();
            if (kChecked && b < 0) return false;
            value = value * 2 + static_cast<unsigned>(b);
            const int more = bit<kChecked>();
            if (kChecked && more < 0) return false;
            if (more == 0) return true;
        }
        return false;  // grows without end: damage
    }
};

enum class Step { Done, Failed };

// Copies `count` bytes of a match from `offset` bytes behind `out`, front to
// back, so an overlapping source repeats bytes; bytes up to `writeEnd` may be
// written past the match and are written again by what follows. Always
// inlined: a call per match makes decoding language text 7 % slower.
inline __attribute__((always_inline)) void copyMatch(std::uint8_t*& out, std::size_t offset, std::size_t count,
                                                     const std::uint8_t* writeEnd) {
    const std::uint8_t* from = out - offset;
    if (offset >= kCopySlack && count + kCopySlack <= static_cast<std::size_t>(writeEnd - out)) {
        // 8 bytes at a time: each chunk's source lies wholly before it, so
        // the overlap still repeats bytes as a byte-by-byte copy does.
        std::uint8_t* const stop = out + count;
        do {
            std::memcpy(out, from, kCopySlack);
            out += kCopySlack;
            from += kCopySlack;
        } while (out < stop);
        out = stop;
    } else if (offset == 1) {
        std::memset(out, *from, count);
        out += count;
    } else {
        for (std::size_t i = 0; i < count; ++i) out[i] = from[i];
        out += count;
    }
}

// What is left of a match when a piece ends inside it.
struct PendingMatch {
    std::size_t left = 0;
    std::size_t offset = 0;
};

// Decodes items until `out` reaches `stop` (the end of the piece), or,
// without kChecked, until fewer than kMaxItemInput input bytes remain (then
// it returns Done with `out` short of `stop`, for the checked loop to go on).
// Matches are checked against the whole block, `blockLength` bytes from
// `begin`; one that runs past `stop` is cut there and the rest kept in
// `pending`.
template <bool kChecked>
Step decodeItems(BitReader& reader, std::uint8_t* const begin, std::uint8_t*& out, std::uint8_t* const stop,
                 std::size_t blockLength, PendingMatch& pending) {
    while (out < stop) {
        if (!kChecked && static_cast<std::size_t>(reader.end - reader.next) < kMaxItemInput) return Step::Done;
        const int kind = reader.bit<kChecked>();
        if (kChecked && kind < 0) return Step::Failed;
        if (kind == 0) {
            if (kChecked && reader.next == reader.end) return Step::Failed;
            *out++ = *reader.next++;
            continue;
        }
        std::uint64_t length = 0;
        std::uint64_t high = 0;
        if (!reader.gamma<kChecked>(length) || !reader.gamma<kChecked>(high)) return Step::Failed;
        if (kChecked && reader.next == reader.end) return Step::Failed;
        length += 2;
        // high < 2^33, so the offset cannot overflow.
        const std::uint64_t offset = (high - 2) * 256 + *reader.next++ + 1;
        const auto written = static_cast<std::size_t>(out - begin);
        if (length > blockLength - written || offset > written) return Step::Failed;
        auto count = static_cast<std::size_t>(length);
        if (const auto room = static_cast<std::size_t>(stop - out); count > room) {
            pending = {count - room, static_cast<std::size_t>(offset)};  // the rest goes into the next piece
            count = room;
        }
        copyMatch(out, static_cast<std::size_t>(offset), count, stop);
    }
    return Step::Done;
}

}  // namespace

BlockDecoder::BlockDecoder(std::span<const std::uint8_t> input, std::size_t length)
    : begin_(input.data()), next_(input.data()), end_(input.data() + input.size()), length_(length) {}

bool BlockDecoder::decodeInto(std::span<std::uint8_t> output) {
    assert(output.size() <= length_ && output.size() >= produced_);
    if (failed_) return false;
    if (output.size() == produced_) return true;
    std::uint8_t* const begin = output.data();
    std::uint8_t* const stop = begin + output.size();
    std::uint8_t* out = begin + produced_;
    if (produced_ == 0) {
        if (next_ == end_) {
            failed_ = true;
            return false;
        }
        *out++ = *next_++;  // the first byte is stored as it is
    }
    PendingMatch pending{matchLeft_, matchOffset_};
    if (pending.left > 0) {
        const std::size_t now = std::min(pending.left, static_cast<std::size_t>(stop - out));
        copyMatch(out, pending.offset, now, stop);
        pending.left -= now;
    }
    BitReader reader{next_, end_, tag_, bitsLeft_};
    // Unchecked reads while the input has room for a whole item, then checked ones.
    if (decodeItems<false>(reader, begin, out, stop, length_, pending) == Step::Failed ||
        decodeItems<true>(reader, begin, out, stop, length_, pending) == Step::Failed) {
        failed_ = true;
        return false;
    }
    next_ = reader.next;
    tag_ = reader.tag;
    bitsLeft_ = reader.bitsLeft;
    produced_ = output.size();
    matchLeft_ = pending.left;
    matchOffset_ = pending.offset;
    return true;
}

std::optional<std::size_t> decodeBlock(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    if (output.empty()) return 0;
    BlockDecoder decoder(input, output.size());
    if (!decoder.decodeInto(output)) return std::nullopt;
    return decoder.consumed();
}

namespace {

// Writes bits into 16-bit tag words, reserving each word in the output when
// its first bit is written, exactly where the decoder will take it.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void bit(unsigned b) {
        if (used_ == 0) {
            tagAt_ = out_.size();
            out_.push_back(0);
            out_.push_back(0);
        }
        tag_ = tag_ << 1 | (b & 1u);
        if (++used_ == 16) storeTag();
    }

    void byte(std::uint8_t value) { out_.push_back(value); }

    // value ≥ 2: the bits below the leading one, each followed by 1 when
    // more follow and 0 after the last.
    void gamma(std::uint64_t value) {
        const int top = static_cast<int>(std::bit_width(value)) - 1;
        for (int i = top - 1; i >= 0; --i) {
            bit(static_cast<unsigned>(value >> i) & 1u);
            bit(i > 0 ? 1u : 0u);
        }
    }

    // A partial last tag keeps its used bits at the top, where they are read first.
    void finish() {
        if (used_ == 0) return;
        tag_ <<= 16 - used_;
        storeTag();
    }

private:
    void storeTag() {
        out_[tagAt_] = static_cast<std::uint8_t>(tag_ & 0xFF);
        out_[tagAt_ + 1] = static_cast<std::uint8_t>(tag_ >> 8 & 0xFF);
        tag_ = 0;
        used_ = 0;
    }

    std::vector<std::uint8_t>& out_;
    std::size_t tagAt_ = 0;
    std::uint32_t tag_ = 0;
    int used_ = 0;
};

constexpr unsigned gammaCost(std::uint64_t value) { return 2 * (static_cast<unsigned>(std::bit_width(value)) - 1); }

constexpr unsigned literalCost = 9;

// Bits a match takes: its marker, two gamma numbers and the offset's low byte.
constexpr unsigned matchCost(std::size_t length, std::size_t offset) {
    return 1 + gammaCost(length - 2) + gammaCost(((offset - 1) >> 8) + 2) + 8;
}

// Matches are looked for this far back. Within it even the shortest match
// costs fewer bits than its literals; matchCost is checked all the same.
constexpr std::size_t kWindow = std::size_t{1} << 20;
constexpr int kMaxChain = 64;
constexpr std::size_t kNiceLength = 258;  // long enough to stop searching

static_assert(matchCost(kMinMatchLength, kWindow) < literalCost * kMinMatchLength);
static_assert(maxCompressedSize(1) == 1 && maxCompressedSize(2) == 4 && maxCompressedSize(17) == 19 &&
              maxCompressedSize(18) == 22);

struct Match {
    std::size_t length = 0;
    std::size_t offset = 0;
};

// Hash chains over the 4-byte prefixes of one block.
class Matcher {
public:
    explicit Matcher(std::span<const std::uint8_t> content) : content_(content) {
        const int bits = std::clamp(static_cast<int>(std::bit_width(content.size())), 4, 16);
        shift_ = 32 - bits;
        head_.assign(std::size_t{1} << bits, -1);
        prev_.assign(content.size(), -1);
    }

    // The best match for the bytes at `at` among earlier positions, then `at`
    // joins the chains.
    Match findAndInsert(std::size_t at) {
        if (at + kMinMatchLength > content_.size()) return {};
        const std::uint32_t h = hash(at);
        const Match best = search(at, head_[h]);
        prev_[at] = head_[h];
        head_[h] = static_cast<std::int32_t>(at);
        return best;
    }

    void insert(std::size_t at) {
        if (at + kMinMatchLength > content_.size()) return;
        const std::uint32_t h = hash(at);
        prev_[at] = head_[h];
        head_[h] = static_cast<std::int32_t>(at);
    }

private:
    std::uint32_t hash(std::size_t at) const {
        std::uint32_t v = 0;
        std::memcpy(&v, content_.data() + at, 4);
        return (v * 2654435761u) >> shift_;
    }

    Match search(std::size_t at, std::int32_t candidate) const {
        Match best;
        const std::uint8_t* here = content_.data() + at;
        const std::size_t limit = content_.size() - at;
        for (int depth = 0; candidate >= 0 && depth < kMaxChain; ++depth) {
            const std::size_t offset = at - static_cast<std::size_t>(candidate);
            if (offset > kWindow) break;  // the chain only gets farther
            const std::uint8_t* there = content_.data() + candidate;
            if (best.length == 0 || (best.length < limit && there[best.length] == here[best.length])) {
                std::size_t length = 0;
                while (length < limit && there[length] == here[length]) ++length;
                if (length >= kMinMatchLength && length > best.length &&
                    matchCost(length, offset) < literalCost * length) {
                    best = {length, offset};
                    if (length >= kNiceLength) break;
                }
            }
            candidate = prev_[static_cast<std::size_t>(candidate)];
        }
        return best;
    }

    std::span<const std::uint8_t> content_;
    int shift_ = 0;
    std::vector<std::int32_t> head_;
    std::vector<std::int32_t> prev_;
};

}  // namespace

void compressBlock(std::span<const std::uint8_t> content, std::vector<std::uint8_t>& out) {
    const std::size_t n = content.size();
    assert(n <= kMaxBlockContent);  // positions are kept in 32 bits
    if (n == 0) return;
    // Room for the block at once, growing the output by at least half its
    // capacity: blocks appended one after another, however short, cost time
    // in proportion to the output, not a new allocation each.
    const std::size_t needed = out.size() + maxCompressedSize(n);
    if (needed > out.capacity()) out.reserve(std::max(needed, out.capacity() + out.capacity() / 2));
    BitWriter writer(out);
    writer.byte(content[0]);
    if (n == 1) return;

    Matcher matcher(content);
    matcher.insert(0);
    std::size_t at = 1;
    Match here = matcher.findAndInsert(at);
    while (at < n) {
        if (here.length == 0) {
            writer.bit(0);
            writer.byte(content[at]);
            if (++at < n) here = matcher.findAndInsert(at);
            continue;
        }
        // One step of lazy matching: a longer match one byte later wins.
        bool nextSearched = false;
        if (at + 1 < n) {
            const Match next = matcher.findAndInsert(at + 1);
            nextSearched = true;
            if (next.length > here.length) {
                writer.bit(0);
                writer.byte(content[at]);
                ++at;
                here = next;
                continue;
            }
        }
        writer.bit(1);
        writer.gamma(here.length - 2);
        writer.gamma(((here.offset - 1) >> 8) + 2);
        writer.byte(static_cast<std::uint8_t>((here.offset - 1) & 0xFF));
        for (std::size_t p = at + (nextSearched ? 2 : 1); p < at + here.length; ++p) matcher.insert(p);
        at += here.length;
        here = at < n ? matcher.findAndInsert(at) : Match{};
    }
    writer.finish();
}

}  // namespace pivora::brieflz
