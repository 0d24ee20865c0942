#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/url/url.hpp"
#include "core/world/world.hpp"
#include "src/control/device_call.hpp"
#include "src/fetch/fetch_context.hpp"

namespace karvo {

inline constexpr std::string_view kOnvifDeviceNamespace = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr std::string_view kOnvifMediaNamespace = "http://www.onvif.org/ver10/media/wsdl";

// The first http XAddr of the camera's unretracted WS-Discovery observations, in support order.
std::optional<core::Url> onvif_device_url(const core::World& world,
                                          const core::Capability& capability);

// The SOAP 1.2 envelope around `body`, declaring s, tds, trt and tt.
std::string onvif_envelope(std::string_view body);

// Reads an answer: 200 is the reply text; 401 or an authorisation fault is Fault 401.
std::expected<std::string, DeviceCallError> read_onvif_reply(std::uint16_t status,
                                                             std::string text);

// One ONVIF call without credentials of any kind.
boost::asio::awaitable<std::expected<std::string, DeviceCallError>> onvif_soap_call(
    FetchContext ctx, core::Url service, std::string action_namespace, std::string operation,
    std::string body);

// The media service URL of a GetCapabilities reply, when it stays on the device's host and port.
std::optional<core::Url> onvif_media_xaddr(std::string_view reply, const core::Url& device);

// The GetStreamUri body for one profile token.
std::string onvif_stream_uri_body(std::string_view token);

}  // namespace karvo
