/*
 * Maps a DNS-SD service type to a capability kind. classify_service_type normalizes the type,
 * rules out device-info records, and then lets an installed service catalog decide alone; the
 * fixed table in builtin_kind is used only when no catalog is installed.
 */
#include "core/facts/classify_service_type.hpp"

#include <array>
#include <string>
#include <utility>

#include "core/policy/service_catalog.hpp"
#include "core/text/service_types.hpp"

namespace karvo::core {
namespace {

// An exact match on the normalized type. HTTP and HTTPS map to Application outside the table, and
// anything else is Unknown, which still counts as a capability, unlike the empty result.
CapabilityKind builtin_kind(std::string_view type) {
    using K = CapabilityKind;
    static constexpr std::array<std::pair<std::string_view, K>, 22> kKinds = {{
        {"_ssh._tcp", K::RemoteShell},        {"_telnet._tcp", K::RemoteShell},
        {"_rfb._tcp", K::RemoteDesktop},      {"_vnc._tcp", K::RemoteDesktop},
        {"_rdp._tcp", K::RemoteDesktop},      {"_smb._tcp", K::FileAccess},
        {"_nfs._tcp", K::FileAccess},         {"_ftp._tcp", K::FileAccess},
        {"_sftp-ssh._tcp", K::FileAccess},    {"_webdav._tcp", K::FileAccess},
        {"_webdavs._tcp", K::FileAccess},     {"_afpovertcp._tcp", K::FileAccess},
        {"_ipp._tcp", K::Printing},           {"_ipps._tcp", K::Printing},
        {"_printer._tcp", K::Printing},       {"_pdl-datastream._tcp", K::Printing},
        {"_raop._tcp", K::MediaPlayback},     {"_airplay._tcp", K::MediaPlayback},
        {"_daap._tcp", K::MediaAccess},       {"_dacp._tcp", K::MediaAccess},
        {"_googlecast._tcp", K::MediaAccess}, {"_spotify-connect._tcp", K::MediaAccess},
    }};
    for (const auto& [t, kind] : kKinds) {
        if (t == type) return kind;
    }
    if (type == "_http._tcp" || type == "_https._tcp") return K::Application;
    return K::Unknown;
}

}  // namespace

std::optional<CapabilityKind> classify_service_type(std::string_view service_type) {
    const std::string type = normalize_service_type(service_type);
    // Device information records describe the host, never a service of it.
    if (type == "_device-info._tcp") return std::nullopt;
    const ServiceCatalogLookup lookup = find_service_catalog_row(type);
    // With a catalog installed, a type the catalog lacks is Unknown and the built-in table is
    // never consulted.
    if (lookup.installed) {
        return lookup.row ? lookup.row->classifier : CapabilityKind::Unknown;
    }
    return builtin_kind(type);
}

}  // namespace karvo::core
