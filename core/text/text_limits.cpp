#include "core/text/text_limits.hpp"

namespace karvo::core {

bool within_chars(std::string_view text, std::size_t limit) {
    // Every byte that does not continue a sequence starts a character.
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++count > limit) return false;
    }
    return true;
}

}  // namespace karvo::core
