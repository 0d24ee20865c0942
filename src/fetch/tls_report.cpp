/*
 * Turns an optional TLS report into JSON: null when there is none, otherwise an object with all
 * four fields, with error_kind null when unset and names in stored order.
 */
#include "src/fetch/tls_report.hpp"

namespace karvo {

JsonValue serialize_tls_report(const std::optional<TlsReport>& report) {
    if (!report) return nullptr;
    JsonValue out = JsonValue::object();
    out["valid"] = report->valid;
    out["error_kind"] = report->error_kind ? JsonValue(*report->error_kind) : JsonValue(nullptr);
    out["content_read_insecurely"] = report->content_read_insecurely;
    JsonValue names = JsonValue::array();
    for (const std::string& name : report->names) names.push_back(name);
    out["names"] = std::move(names);
    return out;
}

}  // namespace karvo
