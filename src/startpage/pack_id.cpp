/*
 * Enforces the id rule that keeps skin, pattern and locale ids usable as single folder and file
 * names.
 */
#include "src/startpage/pack_id.hpp"

#include <algorithm>

namespace karvo {

std::expected<void, std::string> validate_pack_id(std::string_view id) {
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    };
    // Upper-case letters, dots and slashes all fail `allowed`, so "..", "a/b" and "Arcs" are
    // refused, as is any id longer than 64 bytes.
    if (id.empty() || id.size() > 64 || id.front() == '-' || !std::ranges::all_of(id, allowed)) {
        return std::unexpected(std::string(kPackIdMessage));
    }
    return {};
}

}  // namespace karvo
