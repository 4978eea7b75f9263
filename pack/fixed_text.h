#pragma once
// A text field of a fixed number of UTF-16 code units, as the pack's header
// fields are held. Storing copies at most N units, cut at a character
// boundary, and zero-fills the rest; a text of N units or more fills the
// field with no terminating zero (unless its N-th unit began a surrogate
// pair). Reading stops at the first zero unit, or after N units.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/text.h"

namespace pivora {

template <std::size_t N>
class FixedText {
public:
    static constexpr std::size_t kUnits = N;

    FixedText() = default;
    explicit FixedText(std::u16string_view text) { store(text); }

    // Units beyond the N-th are dropped without a word; a character whose
    // two units the cut would part is dropped whole.
    void store(std::u16string_view text) {
        const std::size_t n = wholeCharacterLength(text, N);
        std::copy_n(text.begin(), n, units_.begin());
        std::fill(units_.begin() + static_cast<std::ptrdiff_t>(n), units_.end(), u'\0');
    }

    void clear() { units_.fill(u'\0'); }

    std::u16string_view view() const {
        const auto end = std::find(units_.begin(), units_.end(), u'\0');
        return {units_.data(), static_cast<std::size_t>(end - units_.begin())};
    }
    std::u16string text() const { return std::u16string(view()); }
    bool empty() const { return units_[0] == u'\0'; }

    // The raw units, zeros included.
    const std::array<char16_t, N>& units() const { return units_; }

    friend bool operator==(const FixedText&, const FixedText&) = default;

private:
    std::array<char16_t, N> units_{};
};

}  // namespace pivora
