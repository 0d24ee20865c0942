/*
 * Runs probe_outcome against loopback servers and checks how each probe kind turns a connection
 * and its first bytes into a reachability and an error text. ScriptedServer answers after reading
 * a request and records that request. GreetingServer speaks first, and closed_local_port gives a
 * port that nothing listens on. http_answer_status and probe_kind_from_text are checked as plain
 * functions.
 */
#include "src/discovery/reach_probe.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <thread>

#include "tests/src/fetch/loopback_context.hpp"
#include "tests/src/fetch/run_async.hpp"
#include "tests/src/fetch/scripted_server.hpp"

namespace karvo {
namespace {

using testing::ScriptedServer;

ProbeOutcome run_probe(const ProbeJob& job) {
    // ctx is captured by reference and lives until run_async returns with the outcome.
    const FetchContext ctx = karvo::testing::loopback_fetch_context();
    return karvo::testing::run_async<ProbeOutcome>([&] { return probe_outcome(job, ctx); });
}

ProbeJob kind_job(ProbeKind kind, std::uint16_t port) {
    return ProbeJob{"1|x|" + std::to_string(port), "127.0.0.1", "127.0.0.1:" + std::to_string(port),
                    probe_method::Kind{kind}, port};
}

// A loopback server that greets one connection first, as SSH and VNC servers do.
class GreetingServer {
  public:
    explicit GreetingServer(std::string greeting) : greeting_(std::move(greeting)) {
        // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back
        // into address.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no loopback listener";
        }
        port_ = ntohs(address.sin_port);
        // The thread serves exactly one connection, and the destructor joins it, so each test that
        // builds one must connect once.
        runner_ = std::thread([this] {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            (void)::send(client, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
            char ignored[64];
            (void)::recv(client, ignored, sizeof ignored, 0);  // until the prober closes
            ::close(client);
        });
    }
    ~GreetingServer() {
        runner_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

  private:
    std::string greeting_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread runner_;
};

// A port nothing listens on: taken, then released.
std::uint16_t closed_local_port() {
    boost::asio::io_context io;
    // Port 0 makes the acceptor take a free port, and the acceptor closes when the function
    // returns, so nothing listens on the port.
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

TEST(HttpAnswerStatus, NeedsAnHttpLineWithASixteenBitStatus) {
    // A status needs the HTTP/ prefix and digits that fit in 16 bits. A leading plus is accepted,
    // but a letter O, a cut-off line or a non-ASCII byte after the digits is not.
    const std::pair<std::string_view, std::optional<std::uint16_t>> cases[] = {
        {"HTTP/1.1 503 Service Unavailable\r\n", 503},
        {"HTTP/1.0 200 OK", 200},
        {"HTTP/1.1 +404 x", 404},
        {"HTTP/1.1 99999 x", std::nullopt},
        {"HTTP/1.1 2O0 x", std::nullopt},
        {"HTT", std::nullopt},
        {"SSH-2.0", std::nullopt},
        {"HTTP/", std::nullopt},
        {"HTTP/1.1 200\xff", std::nullopt},
    };
    for (const auto& [bytes, status] : cases) EXPECT_EQ(http_answer_status(bytes), status) << bytes;
    EXPECT_EQ(probe_kind_from_text("http"), ProbeKind::Http);
    // A catalog kind with no probe of its own, such as smtp, becomes a TCP probe, and both none
    // and empty text mean no probe.
    EXPECT_EQ(probe_kind_from_text("smtp"), ProbeKind::Tcp);
    EXPECT_EQ(probe_kind_from_text("none"), std::nullopt);
    EXPECT_EQ(probe_kind_from_text(""), std::nullopt);
}

TEST(ProbeOutcome, HttpProbesJudgeTheFirstRead) {
    struct Case {
        std::string reply;
        core::Reachability reachability;
        std::string error;
    };
    const Case cases[] = {
        {"HTTP/1.1 503 Service Unavailable\r\n\r\n", core::Reachability::Degraded, ""},
        {"HTTP/1.1 404 Not Found\r\n\r\n", core::Reachability::Reachable, ""},
        {"HTTP/1.1 99999 Odd\r\n\r\n", core::Reachability::Unreachable, "protocol"},
        {"HTT", core::Reachability::Unreachable, "protocol"},
        {"", core::Reachability::Unreachable, "protocol"},
    };
    for (const Case& c : cases) {
        ScriptedServer server({{c.reply}});
        const ProbeOutcome outcome = run_probe(kind_job(ProbeKind::Http, server.port()));
        EXPECT_EQ(outcome.reachability, c.reachability) << c.reply;
        EXPECT_EQ(outcome.error, c.error) << c.reply;
        ASSERT_EQ(server.requests().size(), 1u);
        // The probe sends a minimal HEAD request over HTTP/1.0 and judges only what it reads
        // first.
        EXPECT_EQ(server.requests()[0],
                  "HEAD / HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }
}

TEST(ProbeOutcome, BannersConnectionsAndRefusals) {
    {
        GreetingServer server("SSH-2.0-OpenSSH\r\n");
        EXPECT_EQ(run_probe(kind_job(ProbeKind::Ssh, server.port())).reachability,
                  core::Reachability::Reachable);
    }
    {
        GreetingServer server("RFB 003.008\n");
        EXPECT_EQ(run_probe(kind_job(ProbeKind::Rfb, server.port())).reachability,
                  core::Reachability::Reachable);
    }
    {
        GreetingServer server("RFB 003.008\n");
        // An SSH probe needs an SSH banner, so an RFB greeting counts as unreachable.
        EXPECT_EQ(run_probe(kind_job(ProbeKind::Ssh, server.port())).error, "unreachable");
    }
    {
        // A server that waits for the client to speak first.
        ScriptedServer server({{"SSH-2.0-late\r\n"}});
        // The probe does not send first, so a server that waits for the client gives it no banner
        // and the result is unreachable.
        EXPECT_EQ(run_probe(kind_job(ProbeKind::Ssh, server.port())).error, "unreachable");
    }
    {
        ScriptedServer server({{""}});
        // A plain TCP probe is reachable once the connection opens, whatever the server says.
        EXPECT_EQ(run_probe(kind_job(ProbeKind::Tcp, server.port())).reachability,
                  core::Reachability::Reachable);
    }
    // Connecting to this port fails, and every kind reports the failure as error "unreachable".
    const std::uint16_t port = closed_local_port();
    for (ProbeKind kind :
         {ProbeKind::Tcp, ProbeKind::Http, ProbeKind::Tls, ProbeKind::Ssh, ProbeKind::Rfb}) {
        const ProbeOutcome outcome = run_probe(kind_job(kind, port));
        EXPECT_EQ(outcome.reachability, core::Reachability::Unreachable);
        EXPECT_EQ(outcome.error, "unreachable");
    }
    // Only page fetches tell a refusal apart.
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const ProbeOutcome refused =
        run_probe(ProbeJob{"1|http|1", "127.0.0.1", "x", probe_method::Url{url}, port});
    EXPECT_EQ(refused.error, "refused");
}

TEST(ProbeOutcome, UrlProbesFetchThePage) {
    ScriptedServer server({{"HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"}});
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/admin";
    const ProbeOutcome outcome =
        run_probe(ProbeJob{"1|http|1", "127.0.0.1", "x", probe_method::Url{url}, server.port()});
    // A 500 answer to a page fetch is degraded, and the page is requested with a GET over HTTP/1.1
    // for the URL's path.
    EXPECT_EQ(outcome.reachability, core::Reachability::Degraded);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].starts_with("GET /admin HTTP/1.1\r\n"));
}

}  // namespace
}  // namespace karvo
