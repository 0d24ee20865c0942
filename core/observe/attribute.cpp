/*
 * Maps an Attribute to its JSON variant name by its index into a table that must list the
 * alternatives in variant order.
 */
#include "core/observe/attribute.hpp"

namespace karvo::core {

const std::string_view kAttributeNames[kAttributeVariantCount] = {
    "Mac",         "Hostname",  "Address",   "DnsSd",   "WsDiscovery", "Ssdp",      "UpnpDevice",
    "UpnpService", "UserLabel", "UserAlias", "UserPin", "Entry",       "Extension",
};

std::string_view attribute_name(const Attribute& a) {
    return kAttributeNames[a.index()];
}

}  // namespace karvo::core
