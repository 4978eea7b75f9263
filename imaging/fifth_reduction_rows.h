#pragma once
// Within imaging/ (and its tests): the reduction to one fifth fed one source
// row at a time, from the top, so that it can ride along with the full-size
// encoding of the same rows (image_encoding.cpp) or make one band of rows
// (reduceBandByFive). A 24-bit picture gives the 5 x 5 means, rounded to the
// nearest whole number ((sum + 12) / 25; a sum of 25 values is never exactly
// half-way), a 32-bit one the exact one-fifth Mitchell filter (horizontal
// pass into 8-bit values, then the vertical pass), value for value what the
// Mitchell stretch gives with the one-fifth weights. Only a ring of
// horizontally filtered rows (19 are needed at most) or one row of column
// sums is held.
#include <cstdint>
#include <memory>
#include <optional>

#include "core/vector_lanes.h"

namespace pivora {

class FifthReduction {
public:
    // Vectors of a width the processor has (the widest by default), or none:
    // one value at a time, the reference for the vector code.
    using Arithmetic = std::optional<VectorLanes>;

    // Null when the size is below 5 x 5, the depth is not 24 or 32 bits,
    // firstRow is not a reduced row, the processor lacks the vectors asked
    // for, or memory is short. From firstRow on, the
    // reduction hands out rows firstRow, firstRow + 1, ... and takes source rows
    // from firstSourceRow() on: a band of reduced rows needs no rows above it.
    static std::unique_ptr<FifthReduction> start(int sourceWidth, int sourceHeight, int bitsPerPixel,
                                                 Arithmetic arithmetic = widestVectorLanes(), int firstRow = 0);
    ~FifthReduction();

    int width() const { return width_; }    // sourceWidth / 5
    int height() const { return height_; }  // sourceHeight / 5
    int firstSourceRow() const;             // the first source row that addRow wants

    // The next source row (sourceWidth pixels of the picture's depth). It
    // must stay readable, unchanged, until takeRow has handed out every
    // reduced row it goes into: a 24-bit reduction sums the five rows of a
    // reduced row once the fifth is in, and a 32-bit one in vectors filters
    // several source rows at once, one in each lane.
    void addRow(const std::uint8_t* row);

    // The next finished reduced row (width() pixels of the same depth, valid
    // until the next call), or null until more source rows have gone in.
    const std::uint8_t* takeRow();

private:
    struct State;
    FifthReduction(int width, int height, std::unique_ptr<State> state);
    void filterWaiting();
    const std::uint8_t* takeBoxRow();       // 24 bits
    const std::uint8_t* takeFilteredRow();  // 32 bits
    int width_ = 0, height_ = 0;
    std::unique_ptr<State> state_;
};

}  // namespace pivora
