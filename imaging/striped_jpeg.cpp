#include "imaging/striped_jpeg.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include <jpeglib.h>
// The entropy encoder's methods; libjpeg's development files ship this header.
#include <jpegint.h>

#include "imaging/jpeg_rows.h"

namespace pivora {
namespace {

constexpr int kMcuHeight = 16;  // 2 x 2 luminance sampling: eight rows a block, two blocks an MCU

// The natural (row by row) index of the coefficient at each zigzag position.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The code of every symbol of one Huffman table, made from its code lengths
// and symbols the canonical way.
struct HuffmanCodes {
    std::uint32_t code[256] = {};
    int size[256] = {};  // 0: the symbol has no code
};

bool makeCodes(const JHUFF_TBL* table, HuffmanCodes& codes) {
    if (table == nullptr) return false;
    std::uint32_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table->bits[length]; ++i, ++k, ++code) {
            if (k >= 256 || code >= (1u << length)) return false;
            codes.code[table->huffval[k]] = code;
            codes.size[table->huffval[k]] = length;
        }
        code <<= 1;
    }
    return true;
}

// The magnitude category of a coefficient or difference and its extra bits.
int category(int v) { return std::bit_width(static_cast<unsigned>(v < 0 ? -v : v)); }
std::uint32_t extraBits(int v, int cat) {
    return static_cast<std::uint32_t>(v < 0 ? v + (1 << cat) - 1 : v) & ((1u << cat) - 1);
}

// A run of bits: `size` bits of `value`, most significant first.
struct Bits {
    std::uint32_t value = 0;
    int size = 0;  // 0 .. 32; 0 also when a symbol has no code
};

Bits dcBits(const HuffmanCodes& dc, int difference) {
    const int cat = category(difference);
    if (cat > 15 || dc.size[cat] == 0) return {};
    return {(dc.code[cat] << cat) | extraBits(difference, cat), dc.size[cat] + cat};
}

// How many bits a block takes after its DC difference, as libjpeg codes it;
// -1 when a symbol has no code.
int acBitCount(const JBLOCK& block, const HuffmanCodes& ac) {
    int bits = 0, run = 0;
    for (int k = 1; k < 64; ++k) {
        const int v = block[kZigzag[k]];
        if (v == 0) {
            ++run;
            continue;
        }
        for (; run > 15; run -= 16) {
            if (ac.size[0xF0] == 0) return -1;
            bits += ac.size[0xF0];
        }
        const int cat = category(v);
        const int symbol = (run << 4) + cat;
        if (cat > 15 || ac.size[symbol] == 0) return -1;
        bits += ac.size[symbol] + cat;
        run = 0;
    }
    if (run > 0) {
        if (ac.size[0] == 0) return -1;
        bits += ac.size[0];
    }
    return bits;
}

constexpr std::size_t kBitsPadding = 16;  // zero bytes after a stripe's bits, for the word reads below

std::uint64_t bigEndianWord(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

// The 64 bits from `position` on, of a byte string padded with kBitsPadding bytes.
std::uint64_t wordAt(const std::uint8_t* data, std::uint64_t position) {
    const std::uint8_t* p = data + (position >> 3);
    const int shift = static_cast<int>(position & 7);
    const std::uint64_t word = bigEndianWord(p);
    return shift == 0 ? word : (word << shift) | (p[8] >> (8 - shift));
}

// Bits from a byte string padded with kBitsPadding bytes.
std::uint32_t bitsAt(const std::uint8_t* data, std::uint64_t position, int count) {
    if (count == 0) return 0;
    const std::uint64_t word = bigEndianWord(data + (position >> 3));
    return static_cast<std::uint32_t>((word << (position & 7)) >> (64 - count));
}

// Writes bits as entropy-coded bytes: every 0xFF is followed by 0x00. Four
// bytes at a time while none of them is 0xFF.
class StuffingWriter {
public:
    explicit StuffingWriter(std::uint8_t* out) : out_(out) {}
    void put(std::uint32_t value, int size) {  // size 0 .. 32
        if (size == 0) return;
        buffer_ = (buffer_ << size) | (value & (size == 32 ? ~0u : (1u << size) - 1));
        pending_ += size;
        if (pending_ >= 32) {
            pending_ -= 32;
            const auto word = static_cast<std::uint32_t>(buffer_ >> pending_);
            const std::uint32_t inverse = ~word;
            if (((inverse - 0x01010101u) & ~inverse & 0x80808080u) == 0) {  // no byte is 0xFF
                out_[length_] = static_cast<std::uint8_t>(word >> 24);
                out_[length_ + 1] = static_cast<std::uint8_t>(word >> 16);
                out_[length_ + 2] = static_cast<std::uint8_t>(word >> 8);
                out_[length_ + 3] = static_cast<std::uint8_t>(word);
                length_ += 4;
            } else {
                for (int shift = 24; shift >= 0; shift -= 8) emit(static_cast<std::uint8_t>(word >> shift));
            }
        }
    }
    // Bits [from, to) of a padded byte string, eight bytes at a time once
    // the bytes written are whole.
    void copy(const std::uint8_t* data, std::uint64_t from, std::uint64_t to) {
        const auto toWhole = static_cast<int>(std::min<std::uint64_t>((8 - pending_ % 8) % 8, to - from));
        put(bitsAt(data, from, toWhole), toWhole);
        from += static_cast<std::uint64_t>(toWhole);
        if (pending_ % 8 == 0) {
            flushBytes();
            for (; from + 64 <= to; from += 64) {
                const std::uint64_t word = wordAt(data, from);
                const std::uint64_t inverse = ~word;
                if (((inverse - 0x0101010101010101u) & ~inverse & 0x8080808080808080u) == 0) {  // no 0xFF
                    const std::uint64_t stored =
                        std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
                    std::memcpy(out_ + length_, &stored, 8);
                    length_ += 8;
                } else {
                    for (int shift = 56; shift >= 0; shift -= 8) emit(static_cast<std::uint8_t>(word >> shift));
                }
            }
        }
        for (; from + 32 <= to; from += 32) put(bitsAt(data, from, 32), 32);
        put(bitsAt(data, from, static_cast<int>(to - from)), static_cast<int>(to - from));
    }
    // Every whole byte written; fewer than eight bits left pending.
    void flushBytes() {
        while (pending_ >= 8) {
            pending_ -= 8;
            emit(static_cast<std::uint8_t>(buffer_ >> pending_));
        }
    }
    int pending() const { return pending_; }
    std::size_t length() const { return length_; }

private:
    void emit(std::uint8_t byte) {
        out_[length_++] = byte;
        if (byte == 0xFF) out_[length_++] = 0;
    }
    std::uint8_t* out_;
    std::size_t length_ = 0;
    std::uint64_t buffer_ = 0;
    int pending_ = 0;
};

struct ScanShape {
    int components = 0;  // in the scan
    int blocksInMcu = 0;
    int componentOfBlock[C_MAX_BLOCKS_IN_MCU] = {};
    HuffmanCodes dc[MAX_COMPS_IN_SCAN], ac[MAX_COMPS_IN_SCAN];
};

// A piece of a stripe's joined bits: a new DC code, or a run of the
// stripe's own bits.
struct Piece {
    Bits literal;
    std::uint64_t from = 0, to = 0;  // the stripe's own bits [from, to) when literal.size is 0
    std::uint64_t length() const { return literal.size > 0 ? literal.size : to - from; }
};

struct Stripe {
    int firstRow = 0, rows = 0;

    // What the watched entropy encoder saw.
    bool watched = false, suitable = false, sawMcu = false;
    ScanShape shape;
    boolean (*libjpegEncodeMcu)(j_compress_ptr, JBLOCKROW*) = nullptr;
    void (*libjpegFinishPass)(j_compress_ptr) = nullptr;
    alignas(64) JBLOCK firstMcu[C_MAX_BLOCKS_IN_MCU] = {};
    int lastDc[MAX_COMPS_IN_SCAN] = {};

    // The stripe's own stream, and its entropy-coded bits without stuffing.
    JpegStream stream;
    std::size_t headerLength = 0;  // up to the first entropy-coded byte
    std::size_t heightOffset = 0;  // of the frame's height field
    std::vector<std::uint8_t> bits;
    std::uint64_t bitLength = 0;  // without the closing MCU and the padding
    int firstDc[MAX_COMPS_IN_SCAN] = {};
    std::uint64_t dcStart[MAX_COMPS_IN_SCAN] = {}, dcEnd[MAX_COMPS_IN_SCAN] = {};

    // The joined bits.
    std::vector<Piece> pieces;
    std::uint64_t joinedLength = 0, joinedStart = 0;
    std::unique_ptr<std::uint8_t[]> out;
    std::size_t outLength = 0;
};

// --- watching libjpeg's entropy encoder --------------------------------------

boolean watchedEncodeMcu(j_compress_ptr info, JBLOCKROW* mcu) {
    auto* s = static_cast<Stripe*>(info->client_data);
    if (!s->sawMcu) {
        for (int b = 0; b < s->shape.blocksInMcu; ++b) std::memcpy(s->firstMcu[b], mcu[b][0], sizeof(JBLOCK));
        s->sawMcu = true;
    }
    for (int b = 0; b < s->shape.blocksInMcu; ++b) s->lastDc[s->shape.componentOfBlock[b]] = mcu[b][0][0];
    return s->libjpegEncodeMcu(info, mcu);
}

// One more MCU of known bits before the padding: each block repeats its
// component's last DC value (difference 0) and has no AC coefficient.
void watchedFinishPass(j_compress_ptr info) {
    auto* s = static_cast<Stripe*>(info->client_data);
    alignas(64) JBLOCK closing[C_MAX_BLOCKS_IN_MCU] = {};
    JBLOCKROW rows[C_MAX_BLOCKS_IN_MCU];
    for (int b = 0; b < s->shape.blocksInMcu; ++b) {
        closing[b][0] = static_cast<JCOEF>(s->lastDc[s->shape.componentOfBlock[b]]);
        rows[b] = &closing[b];
    }
    s->libjpegEncodeMcu(info, rows);
    s->libjpegFinishPass(info);
}

void watchEntropyEncoder(void* compressor, void* context) {
    auto* info = static_cast<j_compress_ptr>(compressor);
    auto* s = static_cast<Stripe*>(context);
    s->watched = true;
    s->suitable = info->entropy != nullptr && !info->progressive_mode && !info->arith_code &&
                  !info->optimize_coding && !info->raw_data_in && info->restart_interval == 0 &&
                  info->restart_in_rows == 0 && info->smoothing_factor == 0 && !info->CCIR601_sampling &&
                  info->max_v_samp_factor * DCTSIZE == kMcuHeight && info->comps_in_scan >= 1 &&
                  info->comps_in_scan <= MAX_COMPS_IN_SCAN && info->blocks_in_MCU >= 1 &&
                  info->blocks_in_MCU <= C_MAX_BLOCKS_IN_MCU;
    if (!s->suitable) return;
    ScanShape& shape = s->shape;
    shape.components = info->comps_in_scan;
    shape.blocksInMcu = info->blocks_in_MCU;
    for (int b = 0; b < shape.blocksInMcu; ++b) shape.componentOfBlock[b] = info->MCU_membership[b];
    for (int c = 0; c < shape.components; ++c) {
        const jpeg_component_info* component = info->cur_comp_info[c];
        if (!makeCodes(info->dc_huff_tbl_ptrs[component->dc_tbl_no], shape.dc[c]) ||
            !makeCodes(info->ac_huff_tbl_ptrs[component->ac_tbl_no], shape.ac[c])) {
            s->suitable = false;
            return;
        }
    }
    info->client_data = s;
    s->libjpegEncodeMcu = info->entropy->encode_mcu;
    s->libjpegFinishPass = info->entropy->finish_pass;
    info->entropy->encode_mcu = watchedEncodeMcu;
    info->entropy->finish_pass = watchedFinishPass;
}

// --- reading a stripe's stream -----------------------------------------------

bool isFrameMarker(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// The markers up to the start of scan: where the frame's height lies and
// where the entropy-coded bytes begin.
bool readHeaders(Stripe& s) {
    const JpegStream& st = s.stream;
    if (st.size() < 6 || st[0] != 0xFF || st[1] != 0xD8 || st[st.size() - 2] != 0xFF || st[st.size() - 1] != 0xD9)
        return false;
    std::size_t i = 2;
    for (;;) {
        if (i + 4 > st.size() || st[i] != 0xFF) return false;
        const std::uint8_t marker = st[i + 1];
        const std::size_t length = static_cast<std::size_t>(st[i + 2]) << 8 | st[i + 3];
        if (length < 2 || i + 2 + length > st.size()) return false;
        if (isFrameMarker(marker)) {
            if (length < 7 || s.heightOffset != 0) return false;
            s.heightOffset = i + 5;
        }
        i += 2 + length;
        if (marker == 0xDA) break;
    }
    if (s.heightOffset == 0) return false;
    s.headerLength = i;
    return true;
}

// The entropy-coded bytes without their stuffing into s.bits, padded with
// zeros; how many bytes they are (0 when the stuffing is not as it must be).
std::size_t unstuffBits(Stripe& s) {
    const JpegStream& st = s.stream;
    const std::size_t end = st.size() - 2;
    s.bits.resize(end - s.headerLength + kBitsPadding);
    std::size_t n = 0;
    for (std::size_t j = s.headerLength; j < end;) {  // runs up to the next 0xFF copied whole
        const void* found = std::memchr(st.data() + j, 0xFF, end - j);
        const std::size_t run = found != nullptr ? static_cast<const std::uint8_t*>(found) - st.data() - j : end - j;
        std::memcpy(s.bits.data() + n, st.data() + j, run);
        n += run;
        j += run;
        if (j < end) {  // 0xFF, which must be followed by 0x00
            if (j + 1 >= end || st[j + 1] != 0) return 0;
            s.bits[n++] = 0xFF;
            j += 2;
        }
    }
    std::fill(s.bits.begin() + static_cast<std::ptrdiff_t>(n), s.bits.end(), std::uint8_t{0});
    return n;
}

// The closing MCU ends in a zero bit, so the one-bits after it are the
// padding: the stripe's real bits end where the closing MCU, checked bit for
// bit, begins.
bool placeClosingMcu(Stripe& s, std::size_t bytes) {
    const ScanShape& shape = s.shape;
    const int lastComponent = shape.componentOfBlock[shape.blocksInMcu - 1];
    if ((shape.ac[lastComponent].code[0] & 1) != 0 || shape.ac[lastComponent].size[0] == 0) return false;
    const int padding = std::countr_one(s.bits[bytes - 1]);
    if (padding >= 8) return false;
    std::uint64_t closingLength = 0;
    for (int b = 0; b < shape.blocksInMcu; ++b) {
        const int c = shape.componentOfBlock[b];
        if (shape.dc[c].size[0] == 0) return false;
        closingLength += shape.dc[c].size[0] + shape.ac[c].size[0];
    }
    const std::uint64_t total = 8 * static_cast<std::uint64_t>(bytes) - static_cast<std::uint64_t>(padding);
    if (total < closingLength) return false;
    s.bitLength = total - closingLength;
    std::uint64_t at = s.bitLength;
    for (int b = 0; b < shape.blocksInMcu; ++b) {
        const int c = shape.componentOfBlock[b];
        if (bitsAt(s.bits.data(), at, shape.dc[c].size[0]) != shape.dc[c].code[0]) return false;
        at += shape.dc[c].size[0];
        if (bitsAt(s.bits.data(), at, shape.ac[c].size[0]) != shape.ac[c].code[0]) return false;
        at += shape.ac[c].size[0];
    }
    return true;
}

// The first MCU: where each component's first DC code lies, checked against
// the bits.
bool placeFirstDcCodes(Stripe& s) {
    const ScanShape& shape = s.shape;
    int predicted[MAX_COMPS_IN_SCAN] = {};
    bool seen[MAX_COMPS_IN_SCAN] = {};
    std::uint64_t position = 0;
    for (int b = 0; b < shape.blocksInMcu; ++b) {
        const int c = shape.componentOfBlock[b];
        const int dc = s.firstMcu[b][0];
        const Bits code = dcBits(shape.dc[c], dc - predicted[c]);
        const int ac = acBitCount(s.firstMcu[b], shape.ac[c]);
        if (code.size == 0 || ac < 0) return false;
        if (!seen[c]) {
            seen[c] = true;
            s.firstDc[c] = dc;
            s.dcStart[c] = position;
            s.dcEnd[c] = position + static_cast<std::uint64_t>(code.size);
            if (s.dcEnd[c] > s.bitLength || bitsAt(s.bits.data(), position, code.size) != code.value) return false;
        }
        predicted[c] = dc;
        position += static_cast<std::uint64_t>(code.size + ac);
    }
    if (position > s.bitLength) return false;
    for (int c = 1; c < shape.components; ++c)
        if (!seen[c] || s.dcStart[c] < s.dcEnd[c - 1]) return false;
    return true;
}

// Finds the header, removes the stuffing, and places the end of the real
// bits and the first MCU's DC codes; false when anything is not as expected.
bool readStripe(Stripe& s) {
    if (!s.watched || !s.suitable || !s.sawMcu) return false;
    if (!readHeaders(s)) return false;
    const std::size_t bytes = unstuffBits(s);
    if (bytes == 0 || !placeClosingMcu(s, bytes) || !placeFirstDcCodes(s)) return false;
    s.pieces.reserve(2 * static_cast<std::size_t>(s.shape.components) + 1);
    return true;
}

// --- joining -----------------------------------------------------------------

// The pieces of stripe s: its own bits, each component's first DC difference
// coded against `previous` (the stripe before's last DC values, or nothing
// for the first stripe).
bool planJoin(Stripe& s, const Stripe* previous) {
    s.pieces.clear();
    if (previous == nullptr) {
        s.pieces.push_back({{}, 0, s.bitLength});
    } else {
        const ScanShape& shape = s.shape;
        for (int c = 0; c < shape.components; ++c) {
            const Bits code = dcBits(shape.dc[c], s.firstDc[c] - previous->lastDc[c]);
            if (code.size == 0) return false;
            s.pieces.push_back({code, 0, 0});
            const std::uint64_t to = c + 1 < shape.components ? s.dcStart[c + 1] : s.bitLength;
            if (to > s.dcEnd[c]) s.pieces.push_back({{}, s.dcEnd[c], to});
        }
    }
    s.joinedLength = 0;
    for (const Piece& p : s.pieces) s.joinedLength += p.length();
    return s.joinedLength >= 8;  // so that no byte holds bits of three stripes
}

// Bits [from, to) of a stripe's joined bits into the writer.
void writeJoined(const Stripe& s, std::uint64_t from, std::uint64_t to, StuffingWriter& w) {
    std::uint64_t start = 0;
    for (const Piece& p : s.pieces) {
        const std::uint64_t length = p.length();
        const std::uint64_t a = std::max(from, start), b = std::min(to, start + length);
        if (a < b) {
            const std::uint64_t inA = a - start, inB = b - start;
            if (p.literal.size > 0) {
                const int count = static_cast<int>(inB - inA);
                w.put(p.literal.value >> (p.literal.size - static_cast<int>(inB)), count);
            } else {
                w.copy(s.bits.data(), p.from + inA, p.from + inB);
            }
        }
        start += length;
    }
}

// The stuffed bytes whose last bit falls in this stripe (and, for the last
// stripe, the final byte filled with one-bits).
bool writeStripe(Stripe& s, const Stripe* previous, bool last) {
    const int lead = static_cast<int>(s.joinedStart & 7);
    const std::uint64_t bits = static_cast<std::uint64_t>(lead) + s.joinedLength;
    s.out.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bits / 8 + 2) * 2]);
    if (!s.out) return false;
    StuffingWriter w(s.out.get());
    if (lead > 0) writeJoined(*previous, previous->joinedLength - static_cast<std::uint64_t>(lead),
                              previous->joinedLength, w);
    writeJoined(s, 0, s.joinedLength, w);
    w.flushBytes();
    if (last && w.pending() > 0) w.put(0xFF, 8 - w.pending());
    w.flushBytes();
    s.outLength = w.length();
    return true;
}

// The stripes of a picture, their rows set; false when memory is short.
bool layOutStripes(std::vector<Stripe>& stripes, int height, int count) {
    try {
        stripes.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int k = 0; k < count; ++k) {
        stripes[k].firstRow = stripeStartRow(height, count, k);
        stripes[k].rows = stripeStartRow(height, count, k + 1) - stripes[k].firstRow;
    }
    return true;
}

bool compressStripe(const Picture& picture, int packQuality, Stripe& s) {
    try {
        std::optional<JpegStream> stream = encodeRows(picture, s.firstRow, s.rows, packQuality, watchEntropyEncoder, &s);
        if (!stream) return false;
        s.stream = std::move(*stream);
        return readStripe(s);
    } catch (const std::exception&) {
        return false;
    }
}

// After every stripe is compressed, on one thread: the joined lengths and
// where each stripe's bits start in the whole scan.
bool planStripes(std::vector<Stripe>& stripes) noexcept {
    std::uint64_t start = 0;
    for (std::size_t k = 0; k < stripes.size(); ++k) {
        Stripe& s = stripes[k];
        if (!planJoin(s, k > 0 ? &stripes[k - 1] : nullptr)) return false;
        s.joinedStart = start;
        start += s.joinedLength;
    }
    return true;
}

bool writeStripeOf(std::vector<Stripe>& stripes, std::size_t k) {
    return writeStripe(stripes[k], k > 0 ? &stripes[k - 1] : nullptr, k + 1 == stripes.size());
}

// The first stripe's headers with the whole height, every stripe's bytes, the end marker.
std::optional<JpegStream> assembleStream(const std::vector<Stripe>& stripes, int height) {
    try {
        const Stripe& first = stripes[0];
        std::size_t total = first.headerLength + 2;
        for (const Stripe& s : stripes) total += s.outLength;
        JpegStream out;
        out.reserve(total);
        out.insert(out.end(), first.stream.begin(), first.stream.begin() + static_cast<std::ptrdiff_t>(first.headerLength));
        out[first.heightOffset] = static_cast<std::uint8_t>(height >> 8);
        out[first.heightOffset + 1] = static_cast<std::uint8_t>(height & 0xFF);
        for (const Stripe& s : stripes) out.insert(out.end(), s.out.get(), s.out.get() + s.outLength);
        out.push_back(0xFF);
        out.push_back(0xD9);
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

int mcuRowsOf(int height) { return (height + kMcuHeight - 1) / kMcuHeight; }

}  // namespace

int stripeStartRow(int height, int stripes, int index) {
    if (index >= stripes) return height;
    return static_cast<int>(static_cast<long long>(mcuRowsOf(height)) * index / stripes) * kMcuHeight;
}

struct StripedJpegJob::State {
    const Picture* picture = nullptr;
    int packQuality = 0;
    std::vector<Stripe> stripes;
    std::atomic<int> remaining{0};  // stripes still to compress
    std::atomic<bool> failed{false};
};

StripedJpegJob::StripedJpegJob() = default;
StripedJpegJob::~StripedJpegJob() = default;

bool StripedJpegJob::start(const Picture& picture, int packQuality, int stripeCount) {
    if (picture.empty() || picture.width <= 0 || picture.height <= 0) return false;
    state_.reset(new (std::nothrow) State);
    if (!state_) return false;
    const int count = std::clamp(stripeCount, 1, mcuRowsOf(picture.height));
    if (!layOutStripes(state_->stripes, picture.height, count)) {
        state_.reset();
        return false;
    }
    state_->picture = &picture;
    state_->packQuality = packQuality;
    state_->remaining = count;
    return true;
}

int StripedJpegJob::stripes() const { return state_ ? static_cast<int>(state_->stripes.size()) : 0; }

bool StripedJpegJob::compress(int index) {
    State& s = *state_;
    if (!s.failed && !compressStripe(*s.picture, s.packQuality, s.stripes[static_cast<std::size_t>(index)])) {
        s.failed = true;
    }
    return s.remaining.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

std::optional<JpegStream> StripedJpegJob::join() {
    bool ok = planJoin();
    for (int k = 0; ok && k < stripes(); ++k) ok = writeJoined(k);
    return assemble();
}

bool StripedJpegJob::planJoin() {
    if (!state_ || state_->failed) return false;
    if (!planStripes(state_->stripes)) state_->failed = true;
    return !state_->failed;
}

bool StripedJpegJob::writeJoined(int index) {
    State& s = *state_;
    if (!s.failed && !writeStripeOf(s.stripes, static_cast<std::size_t>(index))) s.failed = true;
    return !s.failed;
}

std::optional<JpegStream> StripedJpegJob::assemble() {
    if (!state_) return std::nullopt;
    std::optional<JpegStream> out;
    if (!state_->failed) out = assembleStream(state_->stripes, state_->picture->height);
    state_.reset();
    return out;
}

}  // namespace pivora
