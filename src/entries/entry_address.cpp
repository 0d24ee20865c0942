/*
 * Parses text into an EntryAddress and classifies it. parse_entry_address lower-cases the scheme,
 * maps cifs to smb, requires a known scheme, refuses credentials and fragments, and normalises the
 * host. It fills the port from the scheme's default. resolve_entry_address turns an address into a
 * SiteTarget or LanTarget. IP literals are classified directly, while .local and dotless names
 * count as LAN without lookup. Other names are resolved, and public ones are kept by their
 * normalised name.
 */
#include "src/entries/entry_address.hpp"

#include <array>
#include <utility>

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"
#include "core/url/normalize_host.hpp"
#include "src/entries/entry_errors.hpp"
#include "src/fetch/address_class.hpp"
#include "src/fetch/resolve_host.hpp"

namespace karvo {
namespace {

struct SchemePort {
    std::string_view scheme;
    std::uint16_t port;
};

// The default port for each accepted scheme; any scheme not listed is refused as unsupported.
constexpr std::array<SchemePort, 12> kSchemes = {{
    {"http", 80},
    {"https", 443},
    {"ssh", 22},
    {"sftp", 22},
    {"smb", 445},
    {"nfs", 2049},
    {"ftp", 21},
    {"afp", 548},
    {"vnc", 5900},
    {"rdp", 3389},
    {"webdav", 80},
    {"webdavs", 443},
}};

Reject bad_url_reject(std::string_view message) {
    return make_reject(400, "bad_url", message);
}

Reject blocked() {
    return make_reject(400, "blocked_address", "这个地址不允许登记");
}

// The host as text with its address when it is one: literals by their canonical text, names
// without trailing dots and in ASCII lower case, read again as an address (the parser keeps
// IPv4 hosts of non-web schemes as names).
std::pair<std::string, std::optional<core::IpAddr>> host_of(const core::Host& host) {
    std::string text = core::serialize_host(host);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    } else {
        while (!text.empty() && text.back() == '.') text.pop_back();
        text = core::ascii_lowercase(text);
    }
    auto ip = core::parse_ip_addr(text);
    // A host that reads as an address is rewritten in its canonical text, so every spelling of one
    // address compares equal.
    if (ip) text = core::ip_text(*ip);
    return {std::move(text), ip};
}

// A bare "/" with no query gives none. The query is kept with its '?', so "/a?b=1" stays whole.
std::optional<std::string> path_of(const core::Url& url) {
    std::string path = url.pathname();
    if (url.record().query) path += "?" + *url.record().query;
    if (path.empty() || path == "/") return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::uint16_t> entry_scheme_port(std::string_view scheme) {
    for (const auto& entry : kSchemes) {
        if (entry.scheme == scheme) return entry.port;
    }
    return std::nullopt;
}

std::expected<EntryAddress, Reject> parse_entry_address(std::string_view text) {
    const std::string_view trimmed = core::trim_white_space(text);
    auto url = core::parse_url(trimmed);
    if (!url) return std::unexpected(bad_url_reject("地址格式不对，需要 scheme://host"));
    std::string scheme = core::ascii_lowercase(url->scheme());
    if (scheme == "cifs") scheme = "smb";
    const auto default_port = entry_scheme_port(scheme);
    if (!default_port) return std::unexpected(bad_url_reject("不支持这个协议"));
    if (!url->username().empty() || !url->password().empty()) {
        return std::unexpected(bad_url_reject("地址里不能带账号密码"));
    }
    if (url->record().fragment) return std::unexpected(bad_url_reject("地址里不能带 # 片段"));
    const auto& host = url->record().host;
    if (!host || std::holds_alternative<core::EmptyHost>(*host)) {
        return std::unexpected(bad_url_reject("地址缺少主机"));
    }
    auto [host_text, ip] = host_of(*host);
    if (host_text.empty()) return std::unexpected(bad_url_reject("地址缺少主机"));
    const std::uint16_t port = url->record().port.value_or(*default_port);
    // Catches an explicit ":0", since no default port is zero.
    if (port == 0) return std::unexpected(bad_url_reject("地址缺少端口"));

    EntryAddress address;
    address.scheme = std::move(scheme);
    address.host = std::move(host_text);
    address.port = port;
    address.path = path_of(*url);
    address.ip = ip;
    address.url = std::move(*url);
    return address;
}

boost::asio::awaitable<std::expected<EntryTarget, Reject>> resolve_entry_address(
    FetchContext ctx, EntryAddress address) {
    using Answer = std::expected<EntryTarget, Reject>;
    // IP literals are classified without DNS. When the context has no own-address list, an empty
    // one is used.
    if (address.ip) {
        static const std::vector<boost::asio::ip::address> none;
        const auto& own = ctx.own_addrs ? *ctx.own_addrs : none;
        switch (classify_address(own, ctx.allow_loopback, *address.ip)) {
            case AddressClass::Blocked:
                co_return Answer(std::unexpect, blocked());
            case AddressClass::Public:
                co_return SiteTarget{core::ip_text(*address.ip)};
            case AddressClass::Lan:
                co_return LanTarget{address.ip};
        }
    }
    const std::string& name = address.host;
    // .local and single-label names are taken as LAN without a lookup, so the target carries no
    // address.
    if (name.ends_with(".local") || name.find('.') == std::string::npos) {
        co_return LanTarget{};
    }
    auto lookup_url = core::parse_url("http://" + name + "/");
    if (!lookup_url) co_return Answer(std::unexpect, bad_url_reject("主机名不对"));
    auto resolved = co_await resolve_host(ctx, *lookup_url);
    if (!resolved) {
        switch (resolved.error()) {
            case FetchError::BlockedAddress:
                co_return Answer(std::unexpect, blocked());
            case FetchError::BadUrl:
                co_return Answer(std::unexpect, bad_url_reject("主机名不对"));
            default:
                co_return Answer(std::unexpect, make_reject(400, "unresolved", "域名解析不到地址"));
        }
    }
    // A public answer keeps the normalised name as the site. Any other class gives a LAN target
    // with the first resolved address.
    if (resolved->address_class == AddressClass::Public) {
        auto normal = core::normalize_host(name);
        if (!normal) co_return Answer(std::unexpect, bad_url_reject("域名不合法"));
        co_return SiteTarget{std::move(*normal)};
    }
    co_return LanTarget{resolved->addresses.front()};
}

std::expected<core::u128, Reject> parse_entry_id(std::string_view text) {
    // Any parse failure becomes a 400 bad_id reject.
    auto value = core::parse_u128(text);
    if (!value) return std::unexpected(make_reject(400, "bad_id", "id 不对"));
    return *value;
}

}  // namespace karvo
