/*
 * Asks an IPP printer for its attributes over plain HTTP and turns the answer into an adapter
 * report. ipp_adapter_call derives an ipp printer-uri from the http printer URL, posts the request
 * built by ipp_request_attributes through raw_http_exchange, and checks the HTTP status, the
 * decoding and the IPP status in turn. decode_ipp_reply flattens the attribute stream into named
 * values, and ipp_report picks state, model, queue count, reasons, colour, duplex and the queue
 * link from that list.
 */
#include "src/control/ipp_client.hpp"

#include <fmt/format.h>

#include "core/base/unicode.hpp"
#include "src/control/control_text.hpp"
#include "src/control/device_http.hpp"

namespace karvo {
namespace {

constexpr std::size_t kMaxValues = 256;

// Two bytes, high first, e.g. 300 gives 0x01 0x2C.
void append_u16(std::string& out, std::size_t value) {
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

// One attribute as tag, name length, name, value length and value.
void append_attribute(std::string& out, std::uint8_t tag, std::string_view name,
                      std::string_view value) {
    out.push_back(static_cast<char>(tag));
    append_u16(out, name.size());
    out.append(name);
    append_u16(out, value.size());
    out.append(value);
}

std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

// Four-byte values of tags 0x21 and 0x23 become signed integers read high byte first, a one-byte
// 0x22 becomes a bool true unless zero, and tags 0x41–0x42 and 0x44–0x48 become repaired text;
// anything else gives none.
std::optional<IppValue> decode_value(std::uint8_t tag, std::string_view value) {
    if ((tag == 0x21 || tag == 0x23) && value.size() == 4) {
        const std::uint32_t raw = (std::uint32_t{static_cast<unsigned char>(value[0])} << 24) |
                                  (std::uint32_t{static_cast<unsigned char>(value[1])} << 16) |
                                  (std::uint32_t{static_cast<unsigned char>(value[2])} << 8) |
                                  std::uint32_t{static_cast<unsigned char>(value[3])};
        return static_cast<std::int32_t>(raw);
    }
    if (tag == 0x22 && value.size() == 1) return value[0] != 0;
    if ((tag >= 0x41 && tag <= 0x42) || (tag >= 0x44 && tag <= 0x48)) {
        return core::to_valid_utf8(value);
    }
    return std::nullopt;
}

// First match only; ipp_values_named collects every value of a multi-valued attribute.
const IppValue* first_value(const std::vector<IppAttribute>& values, std::string_view name) {
    for (const IppAttribute& attribute : values) {
        if (attribute.name == name) return &attribute.value;
    }
    return nullptr;
}

// The link is kept only when it parses as http or https on exactly the printer's host with no user
// name; its href is returned.
std::optional<std::string> queue_url(const std::vector<IppAttribute>& values,
                                     const core::Url& printer) {
    const IppValue* value = first_value(values, "printer-more-info");
    const auto* text = value ? std::get_if<std::string>(value) : nullptr;
    if (!text) return std::nullopt;
    const auto url = core::parse_url(*text);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
    if (url->record().host != printer.record().host || !url->username().empty()) {
        return std::nullopt;
    }
    return url->href();
}

std::optional<core::Url> endpoint_printer_url(const core::Endpoint& endpoint) {
    const std::string host =
        endpoint.host.find(':') != std::string::npos ? "[" + endpoint.host + "]" : endpoint.host;
    auto url = core::parse_url(fmt::format("http://{}:{}{}", host, endpoint.port.value_or(631),
                                           endpoint.path.value_or("/ipp/print")));
    if (!url) return std::nullopt;
    return std::move(*url);
}

}  // namespace

std::optional<core::Url> ipp_printer_uri(const core::Capability& capability) {
    if (capability.kind != core::CapabilityKind::Printing) return std::nullopt;
    for (const core::Endpoint& endpoint : capability.endpoints) {
        // Only the first ipp endpoint counts, even if its URL fails to parse; ipp_printer_uris
        // instead skips failures.
        if (endpoint.scheme == "ipp") return endpoint_printer_url(endpoint);
    }
    return std::nullopt;
}

std::vector<core::Url> ipp_printer_uris(const core::Capability& capability) {
    std::vector<core::Url> urls;
    if (capability.kind != core::CapabilityKind::Printing) return urls;
    for (const core::Endpoint& endpoint : capability.endpoints) {
        if (endpoint.scheme != "ipp") continue;
        if (auto url = endpoint_printer_url(endpoint)) urls.push_back(std::move(*url));
    }
    return urls;
}

std::string ipp_request_attributes(std::string_view printer_uri) {
    std::string out = {'\x01', '\x01', '\x00', '\x0B', '\x00', '\x00', '\x00', '\x01', '\x01'};
    append_attribute(out, 0x47, "attributes-charset", "utf-8");
    append_attribute(out, 0x48, "attributes-natural-language", "en");
    append_attribute(out, 0x45, "printer-uri", printer_uri);
    append_attribute(out, 0x44, "requested-attributes", "printer-state");
    for (std::string_view more :
         {"printer-state-reasons", "printer-make-and-model", "queued-job-count",
          "printer-more-info", "color-supported", "sides-supported"}) {
        // An empty name makes each keyword a further value of requested-attributes, the same rule
        // decode_ipp_reply follows with `current`.
        append_attribute(out, 0x44, "", more);
    }
    out.push_back('\x03');
    return out;
}

std::optional<IppReply> decode_ipp_reply(std::string_view bytes) {
    // The first eight bytes must be present; the status code is read from bytes 2 and 3, and
    // decoding starts after byte 7.
    if (bytes.size() < 8) return std::nullopt;
    IppReply reply;
    reply.status_code = read_u16(bytes, 2);
    std::string current;
    std::size_t at = 8;
    while (at < bytes.size()) {
        const auto tag = static_cast<std::uint8_t>(bytes[at]);
        ++at;
        if (tag == 0x03) return reply;
        // Tags below 0x10 carry no name or value, so only the tag byte is consumed.
        if (tag < 0x10) continue;
        // At 256 values the reply is returned as read so far.
        if (reply.values.size() == kMaxValues) return reply;
        // Each length is checked against the bytes left before it is used, so a truncated reply
        // gives none instead of reading past the end.
        if (bytes.size() - at < 2) return std::nullopt;
        const std::size_t name_size = read_u16(bytes, at);
        at += 2;
        if (bytes.size() - at < name_size) return std::nullopt;
        const std::string_view name = bytes.substr(at, name_size);
        at += name_size;
        if (!core::is_valid_utf8(name)) return std::nullopt;
        if (bytes.size() - at < 2) return std::nullopt;
        const std::size_t value_size = read_u16(bytes, at);
        at += 2;
        if (bytes.size() - at < value_size) return std::nullopt;
        const std::string_view value = bytes.substr(at, value_size);
        at += value_size;
        // An empty name keeps the previous name, so further values share it; a value before any
        // name gets an empty name.
        if (!name.empty()) current = std::string(name);
        // Undecodable values are dropped but their bytes were already skipped, so the walk stays
        // aligned.
        if (auto decoded = decode_value(tag, value)) {
            reply.values.push_back({current, std::move(*decoded)});
        }
    }
    // Running out of bytes before the end tag makes the reply unreadable.
    return std::nullopt;
}

// At most 120 characters remain after control characters are removed.
std::string sanitize_ipp_text(std::string_view text) {
    return strip_control_characters(text, 120);
}

std::vector<std::string> ipp_values_named(const std::vector<IppAttribute>& values,
                                          std::string_view name) {
    std::vector<std::string> texts;
    for (const IppAttribute& attribute : values) {
        if (attribute.name != name) continue;
        if (const auto* text = std::get_if<std::string>(&attribute.value)) texts.push_back(*text);
    }
    return texts;
}

AdapterReport ipp_report(const std::vector<IppAttribute>& values, const core::Url& printer) {
    AdapterReport report;
    report.enriched = true;
    // Any number other than 3, 4 or 5 reads as unknown; a non-integer value leaves the state
    // untouched.
    if (const IppValue* state = first_value(values, "printer-state")) {
        if (const auto* number = std::get_if<std::int32_t>(state)) {
            report.summary.state = *number == 3   ? "idle"
                                   : *number == 4 ? "processing"
                                   : *number == 5 ? "stopped"
                                                  : "unknown";
        }
    }
    std::vector<ControlFact>& facts = report.summary.facts;
    if (const IppValue* model = first_value(values, "printer-make-and-model")) {
        if (const auto* text = std::get_if<std::string>(model)) {
            facts.push_back({"model", sanitize_ipp_text(*text)});
        }
    }
    if (const IppValue* queued = first_value(values, "queued-job-count")) {
        if (const auto* number = std::get_if<std::int32_t>(queued)) {
            facts.push_back({"queued", std::to_string(*number)});
        }
    }
    std::string reasons;
    int taken = 0;
    for (const std::string& reason : ipp_values_named(values, "printer-state-reasons")) {
        // At most four reasons other than 'none' are joined, e.g. 'toner-low, media-empty'.
        if (reason == "none" || taken == 4) continue;
        if (taken++ > 0) reasons += ", ";
        reasons += reason;
    }
    if (taken > 0) facts.push_back({"reasons", sanitize_ipp_text(reasons)});
    if (const IppValue* color = first_value(values, "color-supported")) {
        if (const auto* flag = std::get_if<bool>(color)) {
            facts.push_back({"color", *flag ? "true" : "false"});
        }
    }
    for (const std::string& side : ipp_values_named(values, "sides-supported")) {
        // The first 'two-sided…' value adds a single duplex fact.
        if (side.size() >= 9 && side.starts_with("two-sided")) {
            facts.push_back({"duplex", "true"});
            break;
        }
    }
    // The queue fact and the open-queue action come together, only when queue_url accepts the
    // link.
    if (auto queue = queue_url(values, printer)) {
        facts.push_back({"queue", std::move(*queue)});
        ActionView open_queue;
        open_queue.id = "printer.open_queue";
        open_queue.placement = ActionPlacement::Detail;
        report.actions.push_back(std::move(open_queue));
    }
    return report;
}

boost::asio::awaitable<std::expected<AdapterReport, ControlError>> ipp_adapter_call(
    FetchContext ctx, core::Url printer) {
    core::UrlRecord record = printer.record();
    record.scheme = "ipp";
    // The http default port would vanish from the text; the printer-uri always names it.
    record.port = printer.port_or_default();
    const std::string printer_uri = core::Url(std::move(record)).href();
    DeviceHeaders headers = {{"Content-Type", "application/ipp"}};
    auto reply = co_await raw_http_exchange(std::move(ctx), printer, "POST", std::move(headers),
                                            ipp_request_attributes(printer_uri));
    if (!reply) co_return std::unexpected(device_error_to_control_error(reply.error()));
    // Only 200 is accepted; a redirection comes back unchanged from raw_http_exchange and fails
    // here.
    if (reply->status != 200) {
        co_return std::unexpected(
            ControlError{ControlErrorKind::ProtocolError, fmt::format("HTTP {}", reply->status)});
    }
    const std::optional<IppReply> decoded = decode_ipp_reply(reply->body);
    if (!decoded) {
        co_return std::unexpected(
            ControlError{ControlErrorKind::ProtocolError, "unreadable IPP reply"});
    }
    // IPP status codes up to 0x00FF let the report through; higher ones are errors.
    if (decoded->status_code > 0x00FF) {
        co_return std::unexpected(
            ControlError{ControlErrorKind::ProtocolError,
                         fmt::format("IPP status 0x{:04x}", decoded->status_code)});
    }
    co_return ipp_report(decoded->values, printer);
}

}  // namespace karvo
