#pragma once
// The texts of the current language, keyed exactly (letter case included).
// The table starts empty and is never cleared: a later load overwrites only
// the keys it supplies.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pivora {

class StringTable {
public:
    // The stored text, or the empty text when the key is absent. Never inserts,
    // so the build worker may look up while the window thread does too.
    const std::u16string& lookup(std::u16string_view key) const;
    bool contains(std::u16string_view key) const;
    // Adds the key or overwrites its text.
    void set(std::u16string key, std::u16string value);
    std::size_t size() const { return texts_.size(); }

private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view key) const { return std::hash<std::u16string_view>{}(key); }
    };
    std::unordered_map<std::u16string, std::u16string, KeyHash, std::equal_to<>> texts_;
};

}  // namespace pivora
