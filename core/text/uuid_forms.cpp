/*
 * Recognises UUID texts in their usual notations without normalising them. The bare and hyphenated
 * bodies are tested alone, inside braces, or with the hyphenated body after a URN prefix.
 */
#include "core/text/uuid_forms.hpp"

#include <algorithm>

namespace karvo::core {
namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_simple(std::string_view text) {
    return text.size() == 32 && std::ranges::all_of(text, is_hex);
}

bool is_hyphenated(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The dashes sit at indexes 8, 13, 18 and 23, splitting the 36 characters into hex groups
        // of 8, 4, 4, 4 and 12.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !is_hex(text[i])) return false;
    }
    return true;
}

}  // namespace

bool is_usual_uuid_text(std::string_view text) {
    if (is_simple(text) || is_hyphenated(text)) return true;
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
        const std::string_view inner = text.substr(1, text.size() - 2);
        return is_simple(inner) || is_hyphenated(inner);
    }
    constexpr std::string_view kUrn = "urn:uuid:";
    // The URN form accepts only the hyphenated body, so 32 bare digits after "urn:uuid:" are
    // refused. The prefix case must match exactly.
    return text.starts_with(kUrn) && is_hyphenated(text.substr(kUrn.size()));
}

}  // namespace karvo::core
