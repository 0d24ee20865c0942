/*
 * Gives each accept kind its Accept header value and its body cap in bytes.
 */
#include "src/fetch/fetch_types.hpp"

namespace karvo {

std::string_view accept_header(AcceptKind kind) {
    switch (kind) {
        case AcceptKind::Page:
        case AcceptKind::Probe:
            // Page and Probe share the HTML Accept value, and in body_cap they share the smallest
            // cap with Text.
            return "text/html";
        case AcceptKind::Image:
            return "image/png, image/jpeg, image/webp, image/x-icon, */*;q=0.1";
        case AcceptKind::Text:
            return "text/plain";
        case AcceptKind::Archive:
            return "application/gzip, application/octet-stream, */*;q=0.1";
    }
    return "text/html";
}

std::size_t body_cap(AcceptKind kind) {
    switch (kind) {
        case AcceptKind::Page:
        case AcceptKind::Probe:
        case AcceptKind::Text:
            // 64 KiB for HTML and text, against 256 KiB for images and 64 MiB for archives.
            return 65'536;
        case AcceptKind::Image:
            return 262'144;
        case AcceptKind::Archive:
            return 67'108'864;
    }
    // A value outside the enum falls back to the smallest cap.
    return 65'536;
}

}  // namespace karvo
