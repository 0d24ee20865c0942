/*
 * Maps each fetch error to the short stable code that callers show or store.
 */
#include "src/fetch/fetch_error.hpp"

namespace karvo {

std::string_view fetch_error_code(FetchError error) {
    switch (error) {
        case FetchError::BadUrl:
            return "bad_url";
        case FetchError::BlockedAddress:
            return "blocked_address";
        case FetchError::Unreachable:
            return "unreachable";
        case FetchError::Timeout:
            return "timeout";
        case FetchError::Refused:
            return "refused";
        case FetchError::Tls:
            return "tls";
        case FetchError::TooLarge:
            return "too_large";
        case FetchError::Protocol:
            return "protocol";
    }
    // A value outside the enum falls back to the protocol code.
    return "protocol";
}

}  // namespace karvo
