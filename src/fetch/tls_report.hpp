#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json/json_text.hpp"

namespace karvo {

// How the TLS side of the last hop went.
struct TlsReport {
    bool valid = false;                     // the strict handshake succeeded
    std::optional<std::string> error_kind;  // the verdict when not valid
    bool content_read_insecurely = false;   // read again with any certificate accepted
    std::vector<std::string> names;         // DNS names of the server's certificate
    friend bool operator==(const TlsReport&, const TlsReport&) = default;
};

// null for no report; otherwise an object whose keys come out in byte order.
JsonValue serialize_tls_report(const std::optional<TlsReport>& report);

}  // namespace karvo
