#pragma once

#include <string_view>

namespace karvo::core {

// A UUID in one of its usual text forms: 32 hex digits, the hyphenated 8-4-4-4-12 form, either
// of them in braces, or the hyphenated form after "urn:uuid:". Hex digits in either case;
// nothing around it.
bool is_usual_uuid_text(std::string_view text);

}  // namespace karvo::core
