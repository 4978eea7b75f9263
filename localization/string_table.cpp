/*
 * Keeps the texts in a map that only set changes.
 */
#include "localization/string_table.h"

namespace pivora {

const std::u16string& StringTable::lookup(std::u16string_view key) const {
    // One static empty text serves every miss, so the returned reference does not dangle after the
    // call.
    static const std::u16string kEmpty;
    const auto it = texts_.find(key);
    return it == texts_.end() ? kEmpty : it->second;
}

bool StringTable::contains(std::u16string_view key) const {
    return texts_.find(key) != texts_.end();
}

void StringTable::set(std::u16string key, std::u16string value) {
    texts_.insert_or_assign(std::move(key), std::move(value));
}

}  // namespace pivora
