#include "core/catalog/catalog_seed.hpp"

namespace karvo::core {

// clang-format off
const std::array<CatalogSeedRow, 39> SERVICE_CATALOG_SEED = {{
    {"dns-sd", "_http._tcp", "http", "allow", "application", "http"},
    {"dns-sd", "_https._tcp", "https", "allow", "application", "tls"},
    {"dns-sd", "_ssh._tcp", "ssh", "allow", "remote-shell", "ssh"},
    {"dns-sd", "_smb._tcp", "smb", "allow", "file-access", "tcp"},
    {"dns-sd", "_rfb._tcp", "vnc", "allow", "remote-desktop", "rfb"},
    {"dns-sd", "_vnc._tcp", "vnc", "allow", "remote-desktop", "rfb"},
    {"dns-sd", "_nfs._tcp", "nfs", "allow", "file-access", "tcp"},
    {"dns-sd", "_ftp._tcp", "ftp", "allow", "file-access", "tcp"},
    {"dns-sd", "_afpovertcp._tcp", "afp", "allow", "file-access", "tcp"},
    {"dns-sd", "_sftp-ssh._tcp", "sftp", "allow", "file-access", "ssh"},
    {"dns-sd", "_rdp._tcp", "rdp", "allow", "remote-desktop", "tcp"},
    {"dns-sd", "_webdav._tcp", "webdav", "allow", "file-access", "tcp"},
    {"dns-sd", "_webdavs._tcp", "webdavs", "allow", "file-access", "tls"},
    {"dns-sd", "_daap._tcp", "daap", "ask", "media-access", "tcp"},
    {"dns-sd", "_ipp._tcp", "ipp", "ask", "printing", "tcp"},
    {"dns-sd", "_ipps._tcp", "ipps", "ask", "printing", "tls"},
    {"dns-sd", "_printer._tcp", "printer", "ask", "printing", "tcp"},
    {"dns-sd", "_scanner._tcp", "scanner", "ask", "unknown", "tcp"},
    {"dns-sd", "_uscan._tcp", "uscan", "ask", "unknown", "tcp"},
    {"dns-sd", "_uscans._tcp", "uscans", "ask", "unknown", "tls"},
    {"dns-sd", "_cenri-alight._tcp", "cenri-alight", "ask", "unknown", "none"},
    {"dns-sd", "_companion-link._tcp", "companion-link", "deny", "unknown", "none"},
    {"dns-sd", "_airplay._tcp", "airplay", "deny", "media-playback", "none"},
    {"dns-sd", "_raop._tcp", "raop", "deny", "media-playback", "none"},
    {"dns-sd", "_sleep-proxy._udp", "sleep-proxy", "deny", "unknown", "none"},
    {"dns-sd", "_workstation._tcp", "workstation", "deny", "unknown", "none"},
    {"dns-sd", "_matter._tcp", "matter", "deny", "unknown", "none"},
    {"dns-sd", "_nearbypresence._tcp", "nearbypresence", "deny", "unknown", "none"},
    {"dns-sd", "_amzn-alexa._tcp", "alexa", "deny", "unknown", "none"},
    {"dns-sd", "_hue._tcp", "hue", "deny", "unknown", "none"},
    {"dns-sd", "_qdiscover._tcp", "qdiscover", "deny", "unknown", "none"},
    {"dns-sd", "_qmobile._tcp", "qmobile", "deny", "unknown", "none"},
    {"dns-sd", "_eppc._tcp", "eppc", "deny", "unknown", "none"},
    {"dns-sd", "_net-assistant._udp", "net-assistant", "deny", "unknown", "none"},
    {"dns-sd", "_asquic._udp", "asquic", "deny", "unknown", "none"},
    {"dns-sd", "_asquic._tcp", "asquic", "deny", "unknown", "none"},
    {"dns-sd", "_fc9f5ed42c8a._tcp", "fc9f5ed42c8a", "deny", "unknown", "none"},
    {"upnp", "urn:schemas-upnp-org:service:contentdirectory:1", "", "ask", "media-access", "none"},
    {"upnp", "urn:schemas-upnp-org:service:avtransport:1", "", "ask", "media-playback", "none"},
}};
// clang-format on

}  // namespace karvo::core
