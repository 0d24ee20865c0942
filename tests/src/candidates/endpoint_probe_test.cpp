/*
 * Tests the candidate endpoint probe in three layers: how a port number picks a treatment
 * (greeting first, connect only, web first with or without https first), how raw banner bytes
 * become display text and a scheme, and how probe_with behaves against loopback fake hosts that
 * greet, serve a page, stay silent or are not listening. Each probe coroutine runs on the same
 * io_context as the fake hosts, driven by run, and describe_result flattens every ProbeResult into
 * one short string so each expectation reads as text.
 */
#include "src/candidates/endpoint_probe.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "tests/src/candidates/fake_tcp_host.hpp"
#include "tests/src/fetch/loopback_context.hpp"

using namespace karvo;
using namespace karvo::candidate_probe;
using Host = karvo::testing::FakeTcpHost;

namespace {

const core::IpAddr kLoopback = core::IpAddr::v4({127, 0, 0, 1});

// Runs the coroutine to its end; the fake hosts run beside it.
template <class T>
T run(boost::asio::io_context& io, boost::asio::awaitable<T> op) {
    // result is set only when the coroutine ends without an exception, so a thrown probe shows up
    // as a failed EXPECT_TRUE below.
    std::optional<T> result;
    boost::asio::co_spawn(io, std::move(op), [&](std::exception_ptr error, T value) {
        if (!error) result = std::move(value);
        // The fake hosts' accept loops never finish on their own, so io.run would not return
        // without this stop.
        io.stop();
    });
    io.run();
    // A stopped io_context returns from run at once; restart lets the next run call on the same
    // context process work again.
    io.restart();
    EXPECT_TRUE(result);
    return std::move(*result);
}

// Binding to port 0 lets the system pick a free loopback port; the acceptor closes when it goes
// out of scope, so the returned port normally has no listener and connections to it are refused.
std::uint16_t closed_port(boost::asio::io_context& io) {
    boost::asio::ip::tcp::acceptor probe(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return probe.local_endpoint().port();
}

// Formats are "page <scheme>", "service <scheme> <banner or ->" and "failed <error code>", for
// example "service ssh SSH-2.0-fake".
std::string describe_result(const ProbeResult& result) {
    if (const auto* page = std::get_if<Page>(&result)) return "page " + page->scheme;
    if (const auto* service = std::get_if<Service>(&result)) {
        return "service " + service->scheme + " " + service->banner.value_or("-");
    }
    return "failed " + std::string(fetch_error_code(std::get<Failed>(result).kind));
}

// 5909 is greeting first while 5910 is web first, which pins the upper edge of that port range;
// 443 and 8443 are the only web ports here that try https first.
TEST(EndpointProbe, TreatmentByPort) {
    for (const std::uint16_t port : {21, 22, 2222, 5900, 5905, 5909}) {
        EXPECT_TRUE(std::holds_alternative<GreetingFirst>(treatment_for_port(port))) << port;
    }
    const std::pair<std::uint16_t, std::string_view> only[] = {
        {445, "smb"}, {548, "afp"}, {2049, "nfs"}, {3389, "rdp"}};
    for (const auto& [port, scheme] : only) {
        EXPECT_EQ(std::get<ConnectOnly>(treatment_for_port(port)).scheme, scheme);
    }
    EXPECT_TRUE(std::get<WebFirst>(treatment_for_port(443)).https_first);
    EXPECT_TRUE(std::get<WebFirst>(treatment_for_port(8443)).https_first);
    for (const std::uint16_t port : {80, 5910, 8080, 9000}) {
        EXPECT_FALSE(std::get<WebFirst>(treatment_for_port(port)).https_first) << port;
    }
}

// The cases show the rules: trailing CR LF is cut, leading and trailing spaces are trimmed, tab
// and DEL are removed, only the first line is kept, an invalid byte becomes U+FFFD, a bare line
// break gives no text, and a 300-byte banner ("SSH-" plus 296) is cut to 120 bytes ("SSH-" plus
// 116).
TEST(EndpointProbe, BannerText) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"SSH-2.0-fake\r\n", "SSH-2.0-fake"},
        {"RFB 003.008\n", "RFB 003.008"},
        {"220", "220"},
        {"  220 ready\tnow \x7f\r\nsecond line", "220 readynow"},
        {"\xff"
         "abc",
         "\xef\xbf\xbd"
         "abc"},
        {"\r\n", std::nullopt},
        {"caf\xc3\xa9 \xc2\x85", "caf\xc3\xa9"},  // U+0085 is a control character
        {"SSH-" + std::string(296, 'a'), "SSH-" + std::string(116, 'a')},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(banner_server_text(bytes), expected);
    // Five bytes "SSH-2" or "RFB 0" are enough to name the scheme, while "RFB" alone or "22" give
    // none.
    EXPECT_EQ(greeting_scheme("SSH-2"), "ssh");
    EXPECT_EQ(greeting_scheme("RFB 0"), "vnc");
    EXPECT_EQ(greeting_scheme("RFB"), std::nullopt);
    EXPECT_EQ(greeting_scheme("22"), std::nullopt);
}

// Each case starts a new fake host on the same io_context, so the earlier hosts' accept loops keep
// running beside the later ones.
TEST(EndpointProbe, GreetingsTable) {
    boost::asio::io_context io;
    struct Case {
        std::string greeting;
        std::string expected;
    };
    const Case cases[] = {
        {"SSH-2.0-fake\r\n", "service ssh SSH-2.0-fake"},
        {"220", "service ftp 220"},
        {"RFB 003.008\n", "service vnc RFB 003.008"},
        {"SSH-" + std::string(296, 'b'), "service ssh SSH-" + std::string(116, 'b')},
    };
    for (const Case& c : cases) {
        Host host(io, Host::Mode::Greet, c.greeting);
        EXPECT_EQ(describe_result(run(io, probe_with(GreetingFirst{}, kLoopback, host.port(),
                                                     karvo::testing::loopback_fetch_context()))),
                  c.expected);
    }
    // Two bytes "22" are no greeting: the web probe follows and fails.
    Host short_host(io, Host::Mode::Greet, "22");
    // Either failure code is accepted, so the test does not fix which web scheme's failure is
    // reported; the connection count shows the greeting attempt was followed by at least one web
    // fetch.
    const std::string got =
        describe_result(run(io, probe_with(GreetingFirst{}, kLoopback, short_host.port(),
                                           karvo::testing::loopback_fetch_context())));
    EXPECT_TRUE(got == "failed protocol" || got == "failed tls") << got;
    EXPECT_GE(short_host.connections(), 2);
    // A page behind a greeting port.
    Host page(io, Host::Mode::Page);
    // The page host sends nothing until it has read a full request, so no greeting arrives and the
    // web fetch that follows finds the page over plain http.
    EXPECT_EQ(describe_result(run(io, probe_with(GreetingFirst{}, kLoopback, page.port(),
                                                 karvo::testing::loopback_fetch_context()))),
              "page http");
    EXPECT_EQ(describe_result(run(io, probe_with(GreetingFirst{}, kLoopback, closed_port(io),
                                                 karvo::testing::loopback_fetch_context()))),
              "failed refused");
}

// The silent host accepts and never writes, which is reported as a service with the given scheme
// and no banner, shown as "-".
TEST(EndpointProbe, ConnectOnly) {
    boost::asio::io_context io;
    Host silent(io, Host::Mode::Silent);
    EXPECT_EQ(describe_result(run(io, probe_with(ConnectOnly{"smb"}, kLoopback, silent.port(),
                                                 karvo::testing::loopback_fetch_context()))),
              "service smb -");
    EXPECT_EQ(describe_result(run(io, probe_with(ConnectOnly{"smb"}, kLoopback, closed_port(io),
                                                 karvo::testing::loopback_fetch_context()))),
              "failed refused");
}

// With https first, the TLS hello reaches the page host, which answers 400 because the first byte
// is not an uppercase letter; the plain http fetch then gets the page whose title is "Box".
TEST(EndpointProbe, WebAndFallback) {
    boost::asio::io_context io;
    Host page(io, Host::Mode::Page);
    // https first on a plain HTTP port: the second scheme answers.
    const ProbeResult https_first = run(io, probe_with(WebFirst{true}, kLoopback, page.port(),
                                                       karvo::testing::loopback_fetch_context()));
    ASSERT_EQ(describe_result(https_first), "page http");
    EXPECT_EQ(std::get<Page>(https_first).page.title, "Box");

    // Neither scheme speaks, the port greets: a service after all.
    Host ssh(io, Host::Mode::Greet, "SSH-2.0-x\r\n");
    // The greeting host answers neither web fetch, and its banner then turns the result into an
    // ssh service.
    EXPECT_EQ(describe_result(run(io, probe_with(WebFirst{false}, kLoopback, ssh.port(),
                                                 karvo::testing::loopback_fetch_context()))),
              "service ssh SSH-2.0-x");

    // Nothing listening: one fetch only, refused.
    EXPECT_EQ(describe_result(run(io, probe_with(WebFirst{false}, kLoopback, closed_port(io),
                                                 karvo::testing::loopback_fetch_context()))),
              "failed refused");
}

// The 445 treatment is connect-only; whatever the probe finds, the MAC, port and address of the
// target come back unchanged in the outcome.
TEST(EndpointProbe, OutcomeCarriesTheTarget) {
    boost::asio::io_context io;
    const ProbeTarget target{"aa:bb", kLoopback, 445};
    // Port 445 of loopback is not the fake: only the treatment is looked at here.
    const ProbeOutcome outcome =
        run(io, probe_candidate_endpoint(target, karvo::testing::loopback_fetch_context(),
                                         std::chrono::milliseconds(1)));
    EXPECT_EQ(outcome.host_mac, "aa:bb");
    EXPECT_EQ(outcome.port, 445);
    EXPECT_EQ(outcome.address, kLoopback);
}

// Two refused ports still return the address; a set cancelled flag or an empty port list make
// sweep_host return nullopt.
TEST(EndpointProbe, SweepHost) {
    boost::asio::io_context io;
    auto ports = std::make_shared<const std::vector<std::uint16_t>>(
        std::vector<std::uint16_t>{closed_port(io), closed_port(io)});
    auto progress = std::make_shared<SweepProgress>(1);
    EXPECT_EQ(run(io, sweep_host(kLoopback, ports, progress)), kLoopback);
    progress->cancelled = true;
    EXPECT_EQ(run(io, sweep_host(kLoopback, ports, progress)), std::nullopt);
    auto none = std::make_shared<const std::vector<std::uint16_t>>();
    progress->cancelled = false;
    EXPECT_EQ(run(io, sweep_host(kLoopback, none, progress)), std::nullopt);
}

}  // namespace
