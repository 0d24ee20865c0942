#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/url/host.hpp"
#include "core/url/url_error.hpp"

namespace karvo::core {

// The path of a URL: a list of segments, or the single opaque text of a URL such as
// "mailto:a@b" or "http:printer" resolved without a base.
using PathSegments = std::vector<std::string>;
struct OpaquePath {
    std::string text;
    friend bool operator==(const OpaquePath&, const OpaquePath&) = default;
};
using UrlPath = std::variant<PathSegments, OpaquePath>;

// The parts of a parsed URL, each kept as the URL standard keeps it (percent-encoded).
struct UrlRecord {
    std::string scheme;  // lower case, without ':'
    std::string username;
    std::string password;
    std::optional<Host> host;
    std::optional<std::uint16_t> port;  // none when absent or the scheme's default
    UrlPath path;
    std::optional<std::string> query;     // without '?'; empty and absent differ
    std::optional<std::string> fragment;  // without '#'
    friend bool operator==(const UrlRecord&, const UrlRecord&) = default;
};

// A parsed URL with the getters of the URL standard's URL class.
class Url {
  public:
    explicit Url(UrlRecord record) : record_(std::move(record)) {}

    const UrlRecord& record() const { return record_; }

    std::string href() const;  // the full serialisation
    std::string href_without_fragment() const;
    std::string protocol() const;  // "https:"
    const std::string& username() const { return record_.username; }
    const std::string& password() const { return record_.password; }
    std::string host() const;      // hostname and, when not the default, ":port"
    std::string hostname() const;  // IPv6 in brackets
    std::string port() const;      // "" when absent or default
    std::string pathname() const;
    std::string search() const;  // "" for an empty or absent query, else "?..."
    std::string hash() const;    // "" for an empty or absent fragment, else "#..."
    std::string origin() const;  // "scheme://host[:port]" or "null"

    std::string_view scheme() const { return record_.scheme; }
    bool is_special() const;
    bool has_opaque_path() const { return std::holds_alternative<OpaquePath>(record_.path); }
    // The port, or the scheme's default port when none is written; none for other schemes.
    std::optional<std::uint16_t> port_or_default() const;

    friend bool operator==(const Url&, const Url&) = default;

  private:
    UrlRecord record_;
};

// The default port of a special scheme (http 80, https 443, ws 80, wss 443, ftp 21); none for
// "file" and every other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// The URL standard's basic URL parser, with an optional base URL. The input is UTF-8; invalid
// sequences read as U+FFFD. Errors are values; the input is read only within its bounds.
std::expected<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace karvo::core
