#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/json.h"

namespace olvex {

// The store's date rule inside SQL, for the message table aliased m: nanoseconds for every row.
inline constexpr const char* MESSAGE_DATE_NS_EXPR =
    "(CASE WHEN ABS(COALESCE(m.date, 0)) > 1000000000000 THEN m.date ELSE "
    "COALESCE(m.date, 0) * 1000000000 END)";

// A message date (nanoseconds, or seconds in old rows) as nanoseconds since 2001-01-01Z;
// absent for 0, NULL or seconds whose nanoseconds do not fit.
std::optional<int64_t> appleMessageDateNs(std::optional<int64_t> value);

// The date in the printed instant form with the fraction of a second kept (3 to 9 digits).
std::optional<std::string> stampMessageDate(std::optional<int64_t> value);

// The message text: the text column without attachment placeholders, else the text kept in the
// attributed body, else empty.
std::string resolveMessageText(const std::optional<std::string>& text,
                               const std::optional<std::vector<uint8_t>>& attributedBody);

// The first string of a typedstream-archived attributed string; absent when the blob does not
// hold a readable one.
std::optional<std::string> decodeTypedstreamText(std::span<const uint8_t> blob);

// First index at or after `start` where `pattern` occurs in `data`; an empty pattern is never
// found.
std::optional<size_t> findSubsequence(std::span<const uint8_t> data,
                                      std::span<const uint8_t> pattern, size_t start);

// The reaction record for associated_message_type, or absent for 0.
std::optional<Json> reactionInfo(int64_t type, const std::optional<std::string>& targetGuid,
                                 const std::optional<std::string>& emoji);

// Every U+FFFC (the attachment placeholder) removed.
std::string removeObjectReplacement(std::string_view text);

}  // namespace olvex
