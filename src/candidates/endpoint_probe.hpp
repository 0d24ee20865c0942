#pragma once

// What answers on one port of a known host, and whether a sweep address answers at all.
// Neither probe writes anything; the candidate task keeps the books.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "src/candidates/candidates_state.hpp"
#include "src/candidates/probe_plan.hpp"
#include "src/fetch/fetch.hpp"

namespace karvo::candidate_probe {

struct Page {
    std::string scheme;  // of the URL fetched; a redirect does not change it
    FetchResponse page;
};
struct Service {
    std::string scheme;                 // "ssh", "vnc", "ftp", "smb", "afp", "nfs", "rdp"
    std::optional<std::string> banner;  // none for services known by port alone
};
struct Failed {
    FetchError kind;
};
using ProbeResult = std::variant<Page, Service, Failed>;

struct ProbeOutcome {
    std::optional<std::string> host_mac;
    core::IpAddr address;
    std::uint16_t port = 0;
    ProbeResult result;
};

// How a port is probed.
struct GreetingFirst {};
struct ConnectOnly {
    std::string_view scheme;
};
struct WebFirst {
    bool https_first = false;
};
using Treatment = std::variant<GreetingFirst, ConnectOnly, WebFirst>;
Treatment treatment_for_port(std::uint16_t port);

// The scheme a greeting's first bytes name, or none.
std::optional<std::string_view> greeting_scheme(std::string_view bytes);
// The first line as lossy UTF-8, printable characters only, at most 120, trimmed; none when
// nothing is left.
std::optional<std::string> banner_server_text(std::string_view bytes);

inline constexpr std::chrono::seconds kProbeConnectLimit{2};
inline constexpr std::chrono::seconds kSweepConnectLimit{1};

boost::asio::awaitable<std::expected<boost::asio::ip::tcp::socket, FetchError>> connect_within(
    core::IpAddr address, std::uint16_t port);
// The connect failure, or the bytes of one read (none when nothing came within 2 s).
boost::asio::awaitable<std::expected<std::optional<std::string>, FetchError>> read_banner(
    core::IpAddr address, std::uint16_t port);
boost::asio::awaitable<std::expected<Page, FetchError>> probe_web_page(core::IpAddr address,
                                                                       std::uint16_t port,
                                                                       bool https_first,
                                                                       FetchContext ctx);
// The probe itself, by treatment, without permit or wait.
boost::asio::awaitable<ProbeResult> probe_with(Treatment treatment, core::IpAddr address,
                                               std::uint16_t port, FetchContext ctx);

// A random wait of 0 to 2999 ms.
std::chrono::milliseconds random_probe_wait();

// The wait, then the probe; the caller bounds how many run at once. Never fails.
boost::asio::awaitable<ProbeOutcome> probe_candidate_endpoint(ProbeTarget target, FetchContext ctx,
                                                              std::chrono::milliseconds wait);

// The address when a connect to any port succeeds or is refused; none when every port stays
// silent or the sweep is cancelled before the next port.
boost::asio::awaitable<std::optional<core::IpAddr>> sweep_host(
    core::IpAddr address, std::shared_ptr<const std::vector<std::uint16_t>> ports,
    std::shared_ptr<SweepProgress> progress);

}  // namespace karvo::candidate_probe
