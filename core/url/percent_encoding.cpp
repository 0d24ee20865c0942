/*
 * Implements the URL standard's percent-encode sets as one recursive membership test, together
 * with a byte-wise encoder built on it and a lenient decoder. in_encode_set checks the characters
 * a set adds and defers the rest to the smaller set it extends. Every set therefore ends at the
 * shared rule for controls and non-ASCII bytes.
 */
#include "core/url/percent_encoding.hpp"

#include "core/base/ascii.hpp"

namespace karvo::core {
bool in_encode_set(unsigned char b, EncodeSet set) {
    // C0 controls, DEL and every byte of 0x80 or above are in all sets. Space is not, and each set
    // adds it itself.
    if (b < 0x20 || b > 0x7E) return true;
    const char c = static_cast<char>(b);
    switch (set) {
        case EncodeSet::C0Control:
            return false;
        case EncodeSet::Fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::SpecialQuery:
            return c == '\'' || in_encode_set(b, EncodeSet::Query);
        case EncodeSet::Path:
            return c == '?' || c == '^' || c == '`' || c == '{' || c == '}' ||
                   in_encode_set(b, EncodeSet::Query);
        case EncodeSet::Userinfo:
            return c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
                   c == '\\' || c == ']' || c == '|' || in_encode_set(b, EncodeSet::Path);
        case EncodeSet::Component:
            return c == '$' || c == '%' || c == '&' || c == '+' || c == ',' ||
                   in_encode_set(b, EncodeSet::Userinfo);
        case EncodeSet::FormUrlencoded:
            return c == '!' || c == '\'' || c == '(' || c == ')' || c == '~' ||
                   in_encode_set(b, EncodeSet::Component);
    }
    // Reached only for a value outside the enumerators, which then encodes everything.
    return true;
}

void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (in_encode_set(b, set)) {
            out += '%';
            // High nibble, then low: byte 0xC3 becomes "%C3".
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
}

std::string percent_encode(std::string_view bytes, EncodeSet set) {
    std::string out;
    out.reserve(bytes.size());
    append_percent_encoded(out, bytes, set);
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must be present: "%41" gives 'A', while "%4" at the end or "%zz" is
        // copied as it stands.
        if (text[i] == '%' && text.size() - i >= 3) {
            const int hi = ascii::hex_value(text[i + 1]);
            const int lo = ascii::hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace karvo::core
