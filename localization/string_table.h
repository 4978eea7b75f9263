#pragma once
// The texts of the current language, keyed exactly (letter case included).
// The table starts empty and is never cleared: a later load overwrites only
// the keys it supplies.
#include <string>
#include <string_view>
#include <unordered_map>

namespace pivora {

class StringTable {
public:
    // The stored text, or the empty text when the key is absent. Never inserts,
    // so the build worker may look up while the window thread does too.
    const std::u16string& lookup(std::u16string_view key) const;
    void set(std::u16string key, std::u16string value);
    std::size_t size() const { return texts_.size(); }

private:
    std::unordered_map<std::u16string, std::u16string> texts_;
};

}  // namespace pivora
