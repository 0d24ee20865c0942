#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace karvo::core {

// The percent-encode sets of the URL standard; each one contains the ones before it, except
// that the query set lacks '`' of the fragment set.
enum class EncodeSet : std::uint8_t {
    C0Control,       // C0 controls and every byte above 0x7E
    Fragment,        // + space " < > `
    Query,           // C0Control + space " # < >
    SpecialQuery,    // Query + '
    Path,            // Query + ? ^ ` { }
    Userinfo,        // Path + / : ; = @ [ \ ] |
    Component,       // Userinfo + $ % & + ,
    FormUrlencoded,  // Component + ! ' ( ) ~
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `bytes` to `out`, each byte of the set written as "%XX" (upper-case hex). Bytes of
// UTF-8 sequences are always above 0x7E, so this is the UTF-8 percent-encoding of the text.
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);
std::string percent_encode(std::string_view bytes, EncodeSet set);

// '%' and two hex digits become that byte; everything else, a lone '%' included, is copied.
std::string percent_decode(std::string_view text);

}  // namespace karvo::core
