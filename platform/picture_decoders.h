#pragma once
// The three decoders behind decodePictureBytes; each fills `out` completely
// (picture, error, header size) and never throws.
#include <cstdint>
#include <optional>
#include <span>

#include "platform/picture_codec.h"

namespace pivora::detail {

// The size rules every decoder applies to its header, before allocating.
PictureError checkPictureSize(std::int64_t width, std::int64_t height,
                              const std::optional<PictureSize>& required);

void decodePng(std::span<const std::uint8_t> bytes, const std::optional<PictureSize>& required,
               DecodedPicture& out);
void decodeJpeg(std::span<const std::uint8_t> bytes, const std::optional<PictureSize>& required,
                DecodedPicture& out);
void decodeBmp(std::span<const std::uint8_t> bytes, const std::optional<PictureSize>& required,
               DecodedPicture& out);

}  // namespace pivora::detail
