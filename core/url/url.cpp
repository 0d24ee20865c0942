/*
 * Serialises a parsed UrlRecord. href_without_fragment assembles scheme, authority, path and
 * query, and the getters return single pieces; all of them build their text from the record on
 * each call. origin() reparses the path of a blob URL with parse_url.
 */
#include "core/url/url.hpp"

namespace karvo::core {
namespace {

// Each segment gets a leading '/', so no segments give "" and one empty segment gives "/".
std::string path_text(const UrlPath& path) {
    if (const auto* opaque = std::get_if<OpaquePath>(&path)) return opaque->text;
    std::string out;
    for (const auto& segment : std::get<PathSegments>(path)) {
        out += '/';
        out += segment;
    }
    return out;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
    return scheme == "file" || default_port(scheme).has_value();
}

bool Url::is_special() const {
    return is_special_scheme(record_.scheme);
}

std::optional<std::uint16_t> Url::port_or_default() const {
    if (record_.port) return record_.port;
    return default_port(record_.scheme);
}

std::string Url::href_without_fragment() const {
    const auto& r = record_;
    std::string out = r.scheme + ":";
    if (r.host) {
        out += "//";
        // User info is written only when a name or password is set, and ':' only with a password.
        if (!r.username.empty() || !r.password.empty()) {
            out += r.username;
            if (!r.password.empty()) out += ":" + r.password;
            out += '@';
        }
        out += serialize_host(*r.host);
        if (r.port) out += ":" + std::to_string(*r.port);
    } else if (const auto* segments = std::get_if<PathSegments>(&r.path);
               segments && segments->size() > 1 && segments->front().empty()) {
        // Without "/." a path starting with "//" would read back as a host.
        out += "/.";
    }
    out += path_text(r.path);
    if (r.query) out += "?" + *r.query;
    return out;
}

std::string Url::href() const {
    std::string out = href_without_fragment();
    if (record_.fragment) out += "#" + *record_.fragment;
    return out;
}

std::string Url::protocol() const {
    return record_.scheme + ":";
}

std::string Url::host() const {
    if (!record_.host) return {};
    std::string out = serialize_host(*record_.host);
    if (record_.port) out += ":" + std::to_string(*record_.port);
    return out;
}

std::string Url::hostname() const {
    return record_.host ? serialize_host(*record_.host) : std::string();
}

std::string Url::port() const {
    return record_.port ? std::to_string(*record_.port) : std::string();
}

std::string Url::pathname() const {
    return path_text(record_.path);
}

std::string Url::search() const {
    // An empty query gives "" here, though href still writes the bare '?'.
    if (!record_.query || record_.query->empty()) return {};
    return "?" + *record_.query;
}

std::string Url::hash() const {
    if (!record_.fragment || record_.fragment->empty()) return {};
    return "#" + *record_.fragment;
}

std::string Url::origin() const {
    const auto& scheme = record_.scheme;
    if (scheme == "blob") {
        // A blob URL carries the origin of the http(s) URL in its path.
        auto inner = parse_url(pathname());
        // The path is parsed without a base, so a relative path fails and yields "null".
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
            return inner->origin();
        }
        return "null";
    }
    // File URLs get an opaque origin: the standard leaves it to the implementation.
    if (!default_port(scheme) || !record_.host) return "null";
    // Only schemes with a default port and a host get here, so non-special schemes give "null"
    // too. host() adds the port only when it is not the default.
    return scheme + "://" + host();
}

}  // namespace karvo::core
