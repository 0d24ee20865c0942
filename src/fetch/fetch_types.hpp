#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ip_addr.hpp"
#include "core/url/url.hpp"
#include "src/fetch/address_class.hpp"
#include "src/fetch/html_scan.hpp"
#include "src/fetch/tls_report.hpp"

namespace karvo {

// What content a fetch accepts, and so its Accept header, its body cap and what it keeps.
enum class AcceptKind : std::uint8_t { Page, Probe, Image, Text, Archive };

std::string_view accept_header(AcceptKind kind);
std::size_t body_cap(AcceptKind kind);

// The arguments of one fetch.
struct FetchOptions {
    std::string url;
    std::chrono::steady_clock::duration connect_timeout = std::chrono::seconds(2);
    std::string extra_headers;  // complete header lines, each ending in CR LF
    bool same_host_redirects = false;
    AcceptKind accept = AcceptKind::Page;
};

// The answer of a fetch after redirects, whatever its status.
struct FetchResponse {
    core::Url final_url{core::UrlRecord{}};
    std::uint16_t status = 0;
    std::optional<std::string> title;   // Page and Probe
    std::optional<std::string> server;  // control characters removed, at most 100 characters
    std::vector<IconLink> icon_links;   // Page and Probe
    std::string body;                   // per kind; empty for Page
    std::optional<TlsReport> tls;       // present exactly when the last hop used TLS
    AddressClass address_class = AddressClass::Lan;
    core::IpAddr peer_address;
};

}  // namespace karvo
