#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/url/url.hpp"
#include "core/world/records.hpp"
#include "src/control/control_error.hpp"
#include "src/control/control_state.hpp"
#include "src/fetch/fetch_context.hpp"

namespace karvo {

using IppValue = std::variant<std::int32_t, bool, std::string>;

struct IppAttribute {
    std::string name;
    IppValue value;
    friend bool operator==(const IppAttribute&, const IppAttribute&) = default;
};

struct IppReply {
    std::uint16_t status_code = 0;
    std::vector<IppAttribute> values;  // at most 256
};

// http://{host}:{port}{path} of the capability's first "ipp" endpoint (631, "/ipp/print").
std::optional<core::Url> ipp_printer_uri(const core::Capability& capability);

// The same URL for each of the capability's "ipp" endpoints, in their order.
std::vector<core::Url> ipp_printer_uris(const core::Capability& capability);

// The Get-Printer-Attributes request naming `printer_uri`.
std::string ipp_request_attributes(std::string_view printer_uri);

// Reads the reply bytes; none when they are truncated, malformed or lack the end tag.
std::optional<IppReply> decode_ipp_reply(std::string_view bytes);

// Without C0 and C1 controls and DEL, at most 120 characters.
std::string sanitize_ipp_text(std::string_view text);

std::vector<std::string> ipp_values_named(const std::vector<IppAttribute>& values,
                                          std::string_view name);

// The printer's report from a decoded reply received from `printer`.
AdapterReport ipp_report(const std::vector<IppAttribute>& values, const core::Url& printer);

boost::asio::awaitable<std::expected<AdapterReport, ControlError>> ipp_adapter_call(
    FetchContext ctx, core::Url printer);

}  // namespace karvo
