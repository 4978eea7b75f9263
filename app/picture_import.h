#pragma once
// Pictures chosen for the slots are decoded on the work pool's threads, a few ahead of
// the one the program takes next, and taken strictly in the order chosen, so
// that the slots and the messages come out as if the files were decoded one
// by one. Each decoded picture posts PicturesDecoded to the main loop.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codecs/picture_codec.h"

namespace pivora {

class PictureDecoding {
public:
    // Starts decoding the files at once on `threads` threads (0: one per
    // core, never more than there are files). Pictures must be 3840 x 2160.
    PictureDecoding(std::vector<std::u16string> paths, int threads);
    // Stops the workers and waits for them; pictures not taken are released.
    ~PictureDecoding();
    PictureDecoding(const PictureDecoding&) = delete;
    PictureDecoding& operator=(const PictureDecoding&) = delete;

    // The next file's result, in the order chosen, once it is decoded;
    // nothing while it is still being decoded.
    std::optional<DecodedPicture> takeNext();
    // The path of the file takeNext returned last.
    const std::u16string& lastPath() const;
    // True when every file has been taken.
    bool done() const;
    // No file after the ones started is decoded any more, and the ones being
    // decoded stop soon (their results are Cancelled).
    void stop();

private:
    struct Shared;
    static void decodeFile(Shared& shared, std::size_t index);
    std::shared_ptr<Shared> shared_;
    std::size_t taken_ = 0;
};

}  // namespace pivora
