/*
 * Reads a pack's header block and checks the JPEG streams that its length tables describe, without
 * decoding a picture. Bytes come through a PackSource, so a file and a block of memory are handled
 * alike. checkPack first calls readPackHeader; the lengths found there give the stream offsets,
 * and checkStream then tests a stream's bounds, its start and end markers and its frame size,
 * leaving the verdict in the StreamCheck. A last pass turns the verdicts into lines of text, split
 * between problems, which make the pack incomplete, and notes, which do not.
 */
#include "pack/pack_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "pack/pack_file.h"

namespace pivora {

namespace {

// JPEG marker segments are big-endian.
int getU16be(const std::uint8_t* p) { return p[0] << 8 | p[1]; }

// The pack's texts are little-endian, unlike the JPEG segments: bytes 41 00 give "A". The count is
// in 16-bit units, so 2 * units bytes must be readable at p.
std::u16string getText(const std::uint8_t* p, std::size_t units) {
    std::u16string text(units, u' ');
    for (std::size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(getU16le(p + 2 * i));
    return text;
}

bool isFrameMarker(int m) {
    // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// A stream's bytes read a piece at a time for the walk below: the first
// piece is small (a frame header comes within a stream's first few hundred
// bytes), each further one twice as long as the one before, up to
// kMaxStreamPiece, so that any walk reads each byte of the stream about once
// and in a few reads, however many fill bytes or empty segments it holds.
constexpr std::size_t kFirstStreamPiece = 4096;
constexpr std::size_t kMaxStreamPiece = std::size_t{1} << 20;

// Holds one piece at a time. A pointer from at() lasts only until the next call, which may refill
// or reallocate the piece.
class StreamBytes {
public:
    StreamBytes(const PackSource& source, std::uint64_t end) : source_(source), end_(end) {}

    // The `count` bytes at `pos`, which must lie before the stream's end;
    // nullptr when they cannot be read.
    const std::uint8_t* at(std::uint64_t pos, std::size_t count) {
        // A request that runs over the end of the piece fails this test too; the new piece then
        // begins at pos, so the bytes returned are always contiguous.
        if (pos >= start_ && pos + count <= start_ + piece_.size()) return piece_.data() + (pos - start_);
        start_ = pos;
        // The cap at end_ - pos keeps the read inside the stream: with 10,000 bytes left the first
        // piece takes 4096, with 100 left it takes 100.
        piece_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max(count, nextPiece_), end_ - pos)));
        nextPiece_ = std::min(nextPiece_ * 2, kMaxStreamPiece);
        // Where the piece cannot be read whole, the bytes asked for may still be.
        if (!source_.readAt(pos, piece_)) {
            piece_.resize(count);
            if (!source_.readAt(pos, piece_)) {
                // An empty piece cannot pass the test at the top, so what a failed read left
                // behind is not handed out by a later call.
                piece_.clear();
                return nullptr;
            }
        }
        return piece_.data();
    }

private:
    const PackSource& source_;
    std::uint64_t end_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> piece_;  // the bytes from start_ on
    std::size_t nextPiece_ = kFirstStreamPiece;
};

// Walks the marker segments from the start of a stream to its frame header.
void checkStream(const PackSource& source, StreamCheck& stream, int wantWidth, int wantHeight) {
    if (stream.length == 0) {
        stream.problem = StreamProblem::Missing;
        return;
    }
    const std::uint64_t end = stream.offset + stream.length;
    if (end > source.size) {
        stream.problem = StreamProblem::BeyondEnd;
        return;
    }
    std::uint8_t ends[2];
    // Four bytes are the least that hold both markers without overlap. Testing the length here
    // also keeps end - 2 below inside the stream.
    if (stream.length < 4 || !source.readAt(stream.offset, ends) || ends[0] != 0xFF || ends[1] != 0xD8) {
        stream.problem = StreamProblem::NoStartMarker;
        return;
    }
    if (!source.readAt(end - 2, ends) || ends[0] != 0xFF || ends[1] != 0xD9) {
        stream.problem = StreamProblem::NoEndMarker;
        return;
    }
    StreamBytes walk(source, end);
    std::uint64_t pos = stream.offset + 2;
    while (pos + 4 <= end) {
        const std::uint8_t* bytes = walk.at(pos, 4);
        if (bytes == nullptr || bytes[0] != 0xFF) break;
        const int marker = bytes[1];
        if (marker == 0xFF) {  // fill byte before a marker
            // Moving one byte makes the second FF the possible start of a marker: FF FF C0 is read
            // next as FF C0.
            ++pos;
            continue;
        }
        if (isFrameMarker(marker)) {
            // The length test keeps the precondition of at(). The bytes are asked for again
            // because the piece in hand may end within these nine.
            if (pos + 9 > end || (bytes = walk.at(pos, 9)) == nullptr) break;
            stream.frameMarker = marker;
            // Height is stored before width: FF C0 00 11 08 01 B0 03 00 gives 432, then 768.
            stream.height = getU16be(bytes + 5);
            stream.width = getU16be(bytes + 7);
            if (stream.width != wantWidth || stream.height != wantHeight) stream.problem = StreamProblem::WrongSize;
            return;
        }
        if (marker == 0xDA || marker == 0xD9 || marker == 0xD8) break;  // scan, end or a new start: no frame
        // These markers stand alone. Reading a length after one would take the next marker's bytes
        // for a number and lose the walk's place.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        const int segment = getU16be(bytes + 2);
        // The length counts its own two bytes but not the marker, so less than 2 is malformed. FF
        // E0 00 10 moves the walk on by 2 + 16 = 18 bytes.
        if (segment < 2) break;
        pos += 2 + static_cast<std::uint64_t>(segment);
    }
    // Every break above ends here, one caused by an unreadable piece included.
    stream.problem = StreamProblem::NoFrame;
}

// Slots count from 0 in the code and from 1 in messages.
std::string slotName(int slot) { return "slot " + std::to_string(slot + 1); }

}  // namespace

PackSource packSourceFromBytes(std::span<const std::uint8_t> bytes) {
    PackSource source;
    source.size = bytes.size();
    source.readAt = [bytes](std::uint64_t offset, std::span<std::uint8_t> out) {
        // Subtracting after the offset is known to fit avoids offset + out.size(), which could
        // wrap around and pass.
        if (offset > bytes.size() || out.size() > bytes.size() - offset) return false;
        std::memcpy(out.data(), bytes.data() + offset, out.size());
        return true;
    };
    return source;
}

std::string_view packReadErrorMessage(PackReadError error) {
    switch (error) {
        case PackReadError::None: return "a pack file";
        case PackReadError::TooShort: return "too short for a pack file (its header alone is 2377 bytes)";
        case PackReadError::NotAPack: return "not a pack file (it does not begin with \"TOVI\")";
        case PackReadError::Unreadable: return "the file could not be read";
    }
    return "unknown error";
}

std::string_view streamProblemMessage(StreamProblem problem) {
    switch (problem) {
        case StreamProblem::None: return "a whole JPEG stream";
        case StreamProblem::Missing: return "no stream (length 0)";
        case StreamProblem::BeyondEnd: return "the file ends before the stream does";
        case StreamProblem::NoStartMarker: return "does not begin with FF D8";
        case StreamProblem::NoEndMarker: return "does not end with FF D9";
        case StreamProblem::NoFrame: return "no frame header before the picture data";
        case StreamProblem::WrongSize: return "the frame gives the wrong picture size";
    }
    return "unknown problem";
}

// Only trailing spaces go; leading and inner ones stay. For " A B  " the last other character is
// at index 3, so four characters are kept.
std::u16string withoutPadding(std::u16string_view text) {
    const std::size_t last = text.find_last_not_of(u' ');
    return std::u16string(last == std::u16string_view::npos ? std::u16string_view{} : text.substr(0, last + 1));
}

std::u16string storedTitle(std::u16string_view text) {
    std::u16string title = withoutPadding(text);
    return title.empty() ? std::u16string(text) : title;
}

// The size is tested before the read and the magic before any field is stored, so the header is
// left untouched unless the result is None.
PackReadError readPackHeader(const PackSource& source, PackHeader& header) {
    if (source.size < kHeaderBlockSize) return PackReadError::TooShort;
    std::vector<std::uint8_t> block(kHeaderBlockSize);
    if (!source.readAt(0, block)) return PackReadError::Unreadable;
    if (getU32le(block.data() + kMagicOffset) != kPackMagic) return PackReadError::NotAPack;
    header.zeroByte = block[kZeroByteOffset];
    header.date = {getU16le(block.data() + kYearOffset), block[kMonthOffset], block[kDayOffset]};
    header.title = getText(block.data() + kTitleOffset, kHeaderTextUnits);
    header.author = getText(block.data() + kAuthorOffset, kHeaderTextUnits);
    header.packageType = getText(block.data() + kPackageTypeOffset, kHeaderTextUnits);
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        // Comments lie kPackCommentBytes apart, one per slot, while the small and large lengths
        // are two separate tables of 4-byte numbers.
        header.comments[i] = getText(block.data() + kCommentsOffset + i * kPackCommentBytes, kCommentUnits);
        header.sizes[i].smallSize = getU32le(block.data() + kSmallSizesOffset + 4 * i);
        header.sizes[i].largeSize = getU32le(block.data() + kLargeSizesOffset + 4 * i);
    }
    return PackReadError::None;
}

// The result tells only whether the header could be read. A pack with damaged streams also returns
// None, so callers must look at check.complete.
PackReadError checkPack(const PackSource& source, PackCheck& check) {
    check = PackCheck{};
    const PackReadError error = readPackHeader(source, check.header);
    if (error != PackReadError::None) return error;
    const auto& sizes = check.header.sizes;
    check.fileSize = source.size;
    check.expectedSize = packFileLength(sizes);  // 64-bit: 32 lengths of up to 4 GB cannot overflow it

    if (check.header.zeroByte != 0) {
        check.notes.push_back("byte 4 is " + std::to_string(check.header.zeroByte) + ", where packs hold 0");
    }
    const LocalDate& d = check.header.date;
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) check.notes.push_back("the date is not a real date");

    // A wrong total does not end the check: the streams are still examined, which shows the ones
    // affected.
    if (check.fileSize != check.expectedSize) {
        check.problems.push_back("the file is " + std::to_string(check.fileSize) + " bytes long; its tables call for " +
                                 std::to_string(check.expectedSize));
    }
    for (int i = 0; i < kSlotCount; ++i) {
        const auto s = static_cast<std::size_t>(i);
        check.small[s] = {smallStreamOffset(sizes, i), sizes[s].smallSize};
        check.large[s] = {largeStreamOffset(sizes, i), sizes[s].largeSize};
        checkStream(source, check.small[s], kSmallPictureWidth, kSmallPictureHeight);
        checkStream(source, check.large[s], kPictureWidth, kPictureHeight);
    }
    for (int i = 0; i < kSlotCount; ++i) {
        const auto s = static_cast<std::size_t>(i);
        for (const auto& [stream, what] :
             {std::pair{&check.small[s], "reduced"}, std::pair{&check.large[s], "full-size"}}) {
            if (stream->problem == StreamProblem::None) continue;
            std::string line =
                slotName(i) + ", " + what + " stream: " + std::string(streamProblemMessage(stream->problem));
            // Only this verdict is reached with a size already read from the frame, so only here
            // are width and height worth printing.
            if (stream->problem == StreamProblem::WrongSize) {
                line += " (" + std::to_string(stream->width) + " x " + std::to_string(stream->height) + ")";
            }
            (stream->problem == StreamProblem::Missing ? check.notes : check.problems).push_back(line);
        }
    }
    check.complete = check.problems.empty();
    return PackReadError::None;
}

}  // namespace pivora
