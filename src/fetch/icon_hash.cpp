/*
 * Turns image bytes into a fixed 64-character lower-case hex identifier, hashing them in one call
 * with OpenSSL's SHA-256.
 */
#include "src/fetch/icon_hash.hpp"

#include <openssl/evp.h>

#include <array>

namespace karvo {

std::string icon_hash(std::string_view bytes) {
    std::array<unsigned char, 32> digest{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
    constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * digest.size());
    // Each byte becomes two digits, high nibble first, so 0x0F gives "0f".
    for (unsigned char b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

}  // namespace karvo
