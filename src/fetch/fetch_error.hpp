#pragma once

#include <cstdint>
#include <string_view>

namespace karvo {

// Why an outgoing fetch gave no answer. An answer with any HTTP status is never an error.
enum class FetchError : std::uint8_t {
    BadUrl,
    BlockedAddress,
    Unreachable,
    Timeout,
    Refused,
    Tls,
    TooLarge,
    Protocol,
};

// The short code callers show or store: "bad_url", "blocked_address", ...
std::string_view fetch_error_code(FetchError error);

}  // namespace karvo
