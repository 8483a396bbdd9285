#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "frame/json.h"

namespace olvex {

// The one way optional values enter a record: an absent value or an empty text leaves the key
// out. Anything else, false, 0 and empty arrays included, is stored.
template <class T>
void put(Json& record, const std::string& key, const std::optional<T>& value) {
    if (!value) return;
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        if (std::string_view(*value).empty()) return;
    }
    record[key] = *value;
}

}  // namespace olvex
