#pragma once
// The quality step a pack's stream was encoded at, told from its
// quantisation tables: a pack file does not record its quality, but every
// step gives its own tables (those of jpeg_set_quality at 10 x the step),
// so a stream this program wrote names its step.
#include <cstdint>
#include <span>

namespace pivora {

// 1..10 when the stream's luminance and chrominance tables are those of that
// step; 0 when they match none (another encoder's stream), when the stream
// has no such tables before its first scan, or when it is no JPEG stream.
int packQualityOfStream(std::span<const std::uint8_t> stream);

}  // namespace pivora
