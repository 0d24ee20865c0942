/*
 * Chooses which control protocol drives a capability and gives each protocol its stored text name.
 * The renderer test reads only the capability's identities, while the printer and camera tests are
 * delegated to the IPP and ONVIF clients, and the checks run in a fixed order so only the first
 * match counts.
 */
#include "src/control/control_adapter.hpp"

#include <array>
#include <string>

#include "src/control/ipp_client.hpp"
#include "src/control/onvif_client.hpp"

namespace karvo {
namespace {

constexpr std::string_view kUpnpDevicePrefix = "upnp-device:";
constexpr std::string_view kRendererMark = ":mediarenderer:";

// True as soon as any identity both starts with the device prefix and contains the renderer mark
// anywhere after it.
bool is_media_renderer(const core::Capability& capability) {
    for (const std::string& identity : capability.identities) {
        if (identity.size() > 11 && identity.starts_with(kUpnpDevicePrefix) &&
            identity.find(kRendererMark) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The enum value indexes the table directly, so the order here must follow the ControlAdapter
// declaration.
std::string_view control_adapter_text(ControlAdapter adapter) {
    static constexpr std::array<std::string_view, 3> kTexts = {"upnp-av", "ipp", "onvif"};
    return kTexts[static_cast<std::size_t>(adapter)];
}

std::optional<ControlAdapter> pick_control_adapter(const core::World& world,
                                                   const core::Capability& capability) {
    // A capability that passes more than one test gets the earliest adapter, so a renderer that
    // also looks like a printer is UpnpAv.
    if (is_media_renderer(capability)) return ControlAdapter::UpnpAv;
    if (ipp_printer_uri(capability)) return ControlAdapter::Ipp;
    if (onvif_device_url(world, capability)) return ControlAdapter::Onvif;
    return std::nullopt;
}

}  // namespace karvo
