/*
 * Recovers the encoding step of a JPEG stream by comparing its quantisation tables with those
 * libjpeg itself sets for steps 1 to 10. The stream is walked segment by segment up to its first
 * scan without decoding any pixels. The reference tables are built on the first lookup that gets
 * as far as comparing, then shared by later calls. Both sides are held in zigzag order, so plain
 * array equality decides.
 */
#include "imaging/stream_quality.h"

#include <array>
#include <csetjmp>
#include <optional>

#include "codecs/jpeg_error_border.h"
#include "imaging/image_encoding.h"

namespace pivora {

namespace {

using Table = std::array<std::uint16_t, DCTSIZE2>;  // in the order the stream stores it (zigzag)

// The place in natural (row by row) order of each coefficient in zigzag order.
constexpr std::array<int, DCTSIZE2> kNaturalOrder{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct StepTables {
    Table luminance{}, chrominance{};
};

// The tables libjpeg writes for a step, asked of libjpeg itself.
std::optional<StepTables> tablesOfStep(int step) {
    JpegErrorBorder errors;
    jpeg_compress_struct info;
    info.err = useJpegErrorBorder(errors);
    // An error libjpeg raises in the calls below lands here, and the step is left without tables.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return std::nullopt;
    }
    jpeg_create_compress(&info);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // FALSE lets entries exceed 255: at quality 10 libjpeg scales by 5, so a base entry of 99
    // becomes 495. Such tables are stored with 16-bit entries.
    jpeg_set_quality(&info, libjpegQuality(step), FALSE);
    StepTables out;
    for (int k = 0; k < DCTSIZE2; ++k) {
        const auto at = static_cast<std::size_t>(k);
        // quantval is in natural order: k = 2 reads quantval[8], the start of the second row.
        out.luminance[at] = info.quant_tbl_ptrs[0]->quantval[kNaturalOrder[at]];
        out.chrominance[at] = info.quant_tbl_ptrs[1]->quantval[kNaturalOrder[at]];
    }
    jpeg_destroy_compress(&info);
    return out;
}

// Indexed by step, so entry 0 stays empty. A step that failed stays empty for the life of the
// process.
const std::array<std::optional<StepTables>, 11>& allSteps() {
    static const std::array<std::optional<StepTables>, 11> steps = [] {
        std::array<std::optional<StepTables>, 11> out;
        for (int step = 1; step <= 10; ++step) out[static_cast<std::size_t>(step)] = tablesOfStep(step);
        return out;
    }();
    return steps;
}

// The tables 0 and 1 of the stream's DQT segments before its first scan.
struct StreamTables {
    std::array<std::optional<Table>, 4> tables;
};

bool readTables(std::span<const std::uint8_t> s, StreamTables& out) {
    if (s.size() < 4 || s[0] != 0xFF || s[1] != 0xD8) return false;
    std::size_t at = 2;
    while (at + 4 <= s.size()) {
        if (s[at] != 0xFF) return false;
        const std::uint8_t marker = s[at + 1];
        if (marker == 0xFF) {  // fill bytes
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return true;  // the first scan, or the end
        // The length counts its own two bytes but not the marker: 67 is 2 + 1 + 64, one 8-bit
        // table.
        const std::size_t length = std::size_t{s[at + 2]} << 8 | s[at + 3];
        if (length < 2 || at + 2 + length > s.size()) return false;
        if (marker == 0xDB) {
            std::size_t p = at + 4;
            const std::size_t end = at + 2 + length;
            // One segment may carry several tables; a repeated id replaces the earlier one.
            while (p < end) {
                const int precision = s[p] >> 4, id = s[p] & 0x0F;
                const std::size_t bytes = precision == 0 ? DCTSIZE2 : 2 * DCTSIZE2;
                if (precision > 1 || id > 3 || p + 1 + bytes > end) return false;
                Table table{};
                for (std::size_t k = 0; k < DCTSIZE2; ++k) {
                    table[k] = precision == 0 ? s[p + 1 + k]
                                              : static_cast<std::uint16_t>(s[p + 1 + 2 * k] << 8 | s[p + 2 + 2 * k]);
                }
                out.tables[static_cast<std::size_t>(id)] = table;
                p += 1 + bytes;
            }
        }
        at += 2 + length;
    }
    return false;
}

}  // namespace

int packQualityOfStream(std::span<const std::uint8_t> stream) {
    StreamTables found;
    if (!readTables(stream, found) || !found.tables[0] || !found.tables[1]) return 0;
    for (int step = 1; step <= 10; ++step) {
        const std::optional<StepTables>& tables = allSteps()[static_cast<std::size_t>(step)];
        // A step without reference tables is skipped, not taken as a mismatch of the whole stream.
        if (tables && tables->luminance == *found.tables[0] && tables->chrominance == *found.tables[1]) return step;
    }
    return 0;
}

}  // namespace pivora
