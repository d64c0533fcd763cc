// A strict check of a JSON document (RFC 8259): one value with optional white
// space around it, the grammar's numbers only (so no NaN, Infinity, leading
// zeros or bare inf/nan), strings of well-formed UTF-8 with control characters
// escaped and only the grammar's escapes, and nothing after the value.
#pragma once

#include <string_view>

namespace vardek::fuzz {

// Whether text is one strict JSON document.
bool is_strict_json(std::string_view text);

}  // namespace vardek::fuzz
