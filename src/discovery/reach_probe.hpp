#pragma once

// Probing one endpoint: a short connection test by the catalog's probe kind, or a page fetch
// for services entered by hand; the outcome goes to the reachability records.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "src/actor/world_messages.hpp"
#include "src/async/channel.hpp"
#include "src/fetch/fetch_context.hpp"
#include "src/stores/reach_start.hpp"

namespace karvo {

enum class ProbeKind { Tcp, Http, Tls, Ssh, Rfb };

// The probe a catalog probe-kind text asks for; none for "none" or "".
std::optional<ProbeKind> probe_kind_from_text(std::string_view text);

namespace probe_method {
struct Url {
    std::string url;
    friend bool operator==(const Url&, const Url&) = default;
};
struct Kind {
    ProbeKind kind;
    friend bool operator==(const Kind&, const Kind&) = default;
};
}  // namespace probe_method
using ProbeMethod = std::variant<probe_method::Url, probe_method::Kind>;

struct ProbeJob {
    std::string key;
    std::string host;
    std::string target;
    ProbeMethod method;
    std::uint16_t port = 0;
    friend bool operator==(const ProbeJob&, const ProbeJob&) = default;
};

// The status of an HTTP answer's first bytes: valid UTF-8, at least 5 bytes, "HTTP/" and a
// 16-bit decimal second word.
std::optional<std::uint16_t> http_answer_status(std::string_view bytes);

// A HEAD / over TCP, inside TLS (any certificate) when `tls`, each step within 0.8 s.
boost::asio::awaitable<ProbeOutcome> probe_tls_http(const FetchContext& ctx, std::string host,
                                                    std::uint16_t port, bool tls);

// Runs the job, records its outcome and saves, and asks for a refresh when the reachability
// changed. Never throws.
boost::asio::awaitable<void> probe_target(ProbeJob job, ChannelSender<WorldMessage> world_tx,
                                          std::shared_ptr<ReachStore> reach_store,
                                          FetchContext fetch_ctx);

// The outcome alone (for tests of the probes).
boost::asio::awaitable<ProbeOutcome> probe_outcome(const ProbeJob& job, const FetchContext& ctx);

}  // namespace karvo
