// The UPnP device description reader, and the presentation address it resolves.
#include "fuzz/fuzz_target.hpp"
#include "src/discovery/upnp_description.hpp"

KARVO_FUZZ_TARGET(upnp_xml) {
    using namespace karvo;
    const auto description = parse_upnp_description(fuzz::as_text(data, size));
    if (!description) return 0;
    if (description->presentation_url) {
        (void)resolve_presentation_url(*description->presentation_url,
                                       "http://192.168.1.20:49152/desc.xml");
    }
    return 0;
}
