/*
 * Tests resolve_host, which turns a parsed URL's host into addresses and an AddressClass, or into
 * a FetchError. Each coroutine runs through run_async with a FakeResolver, whose answers are
 * scripted and whose lookups are recorded. Cases cover names, a slow lookup, and IP literals that
 * skip the lookup. A SystemResolver test checks a real localhost lookup, and connect_with_timeout
 * is run against a loopback listener to check the close-on-exec flag and a refused connection.
 */
#include "src/fetch/resolve_host.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>
#include <vector>

#include "src/fetch/system_resolver.hpp"
#include "tests/src/fetch/fake_resolver.hpp"
#include "tests/src/fetch/run_async.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using testing::FakeResolver;
using testing::run_async;

// own becomes the shared list of this machine's addresses; an answer that matches it is blocked,
// as own.lan shows.
FetchContext context_with(std::shared_ptr<const Resolver> resolver, bool allow_loopback = false,
                          std::vector<asio::ip::address> own = {}) {
    FetchContext ctx;
    ctx.resolver = std::move(resolver);
    ctx.own_addrs = std::make_shared<const std::vector<asio::ip::address>>(std::move(own));
    ctx.allow_loopback = allow_loopback;
    return ctx;
}

std::expected<ResolvedHost, FetchError> resolve(const FetchContext& ctx, const std::string& url) {
    // value() throws on a URL that does not parse, so every URL passed here must be well formed.
    const core::Url parsed = core::parse_url(url).value();
    return run_async<std::expected<ResolvedHost, FetchError>>(
        [&]() -> asio::awaitable<std::expected<ResolvedHost, FetchError>> {
            co_return co_await resolve_host(ctx, parsed);
        });
}

std::vector<std::string> address_texts(const ResolvedHost& host) {
    std::vector<std::string> out;
    for (const auto& a : host.addresses) out.push_back(core::ip_text(a));
    return out;
}

TEST(ResolveHost, NamesThroughTheResolver) {
    auto resolver = std::make_shared<FakeResolver>(std::map<std::string, FakeResolver::Answer>{
        {"two.lan", {{"10.0.0.5", "10.0.0.6"}}},
        {"mixed.lan", {{"10.0.0.5", "1.2.3.4"}}},
        {"empty.lan", {{}}},
        {"broken.lan", {{}, {}, true}},
        {"public.example", {{"1.2.3.4", "2a00::1"}}},
        {"own.lan", {{"10.0.0.9"}}},
        {"loop.lan", {{"127.0.0.1"}}},
    });
    const FetchContext ctx = context_with(resolver, false, {asio::ip::make_address("10.0.0.9")});

    const auto two = resolve(ctx, "http://TWO.lan:8080/x");
    ASSERT_TRUE(two);
    // Both addresses are private, so the class is Lan, and the answer's order is kept.
    EXPECT_EQ(two->address_class, AddressClass::Lan);
    EXPECT_EQ(address_texts(*two), (std::vector<std::string>{"10.0.0.5", "10.0.0.6"}));

    const auto pub = resolve(ctx, "https://public.example/");
    ASSERT_TRUE(pub);
    EXPECT_EQ(pub->address_class, AddressClass::Public);

    // One public address among private ones makes the whole host an error.
    EXPECT_EQ(resolve(ctx, "http://mixed.lan/").error(), FetchError::BlockedAddress);
    // An empty answer, a broken lookup and a name with no entry all end as Unreachable.
    EXPECT_EQ(resolve(ctx, "http://empty.lan/").error(), FetchError::Unreachable);
    EXPECT_EQ(resolve(ctx, "http://broken.lan/").error(), FetchError::Unreachable);
    EXPECT_EQ(resolve(ctx, "http://unknown.lan/").error(), FetchError::Unreachable);
    EXPECT_EQ(resolve(ctx, "http://own.lan/").error(), FetchError::BlockedAddress);
    EXPECT_EQ(resolve(ctx, "http://loop.lan/").error(), FetchError::BlockedAddress);

    // The lookup gets the serialised (lower-case) name and the effective port.
    const std::vector<std::string> asked = resolver->asked();
    // Guards the two indexes below; later lookups are recorded but not checked.
    ASSERT_GE(asked.size(), 2u);
    // TWO is asked for as two, and the explicit port 8080 is kept; https with no port is asked for
    // at 443.
    EXPECT_EQ(asked[0], "two.lan:8080");
    EXPECT_EQ(asked[1], "public.example:443");
}

TEST(ResolveHost, SlowLookupTimesOut) {
    auto resolver = std::make_shared<FakeResolver>(std::map<std::string, FakeResolver::Answer>{
        {"slow.lan", {{"10.0.0.5"}, std::chrono::milliseconds(5000)}},
    });
    const FetchContext ctx = context_with(resolver);
    EXPECT_EQ(resolve(ctx, "http://slow.lan/").error(), FetchError::Timeout);
}

TEST(ResolveHost, LiteralsNeedNoLookup) {
    // The map is empty, so any lookup would fail; the last check shows none was made.
    auto resolver = std::make_shared<FakeResolver>(std::map<std::string, FakeResolver::Answer>{});
    const FetchContext strict = context_with(resolver);
    const FetchContext loopback = context_with(resolver, true);

    const auto v6 = resolve(strict, "http://[fd00::1]:81/");
    ASSERT_TRUE(v6);
    EXPECT_EQ(address_texts(*v6), std::vector<std::string>{"fd00::1"});
    // The same loopback literal is blocked in strict, but with loopback allowed it passes and is
    // classed Lan.
    EXPECT_EQ(resolve(strict, "http://127.0.0.1/").error(), FetchError::BlockedAddress);
    const auto lo = resolve(loopback, "http://127.0.0.1/");
    ASSERT_TRUE(lo);
    EXPECT_EQ(lo->address_class, AddressClass::Lan);
    // The IPv4-mapped form of loopback stays blocked even when loopback is allowed.
    EXPECT_EQ(resolve(loopback, "http://[::ffff:127.0.0.1]/").error(), FetchError::BlockedAddress);
    EXPECT_TRUE(resolver->asked().empty());
}

TEST(SystemResolver, FindsLocalhost) {
    const SystemResolver resolver(2);
    const auto got = run_async<std::expected<std::vector<core::IpAddr>, boost::system::error_code>>(
        [&]() -> asio::awaitable<
                  std::expected<std::vector<core::IpAddr>, boost::system::error_code>> {
            co_return co_await resolver.resolve("localhost", 80);
        });
    ASSERT_TRUE(got);
    ASSERT_FALSE(got->empty());
    // Every answer must be loopback, IPv4 or IPv6, since hosts differ in which addresses localhost
    // maps to.
    for (const auto& a : *got) {
        EXPECT_TRUE(core::ip_text(a) == "127.0.0.1" || core::ip_text(a) == "::1")
            << core::ip_text(a);
    }
}

// The close-on-exec flag of the connected socket, or the error.
using Connected = std::expected<bool, FetchError>;

// Connects with a two-second limit and reads FD_CLOEXEC from the descriptor, so true means the
// socket is closed in a child process after exec.
Connected connect(tcp::endpoint peer) {
    return run_async<Connected>([peer]() -> asio::awaitable<Connected> {
        std::expected<tcp::socket, FetchError> socket =
            co_await connect_with_timeout(std::chrono::seconds(2), peer);
        if (!socket) co_return std::unexpected(socket.error());
        co_return (::fcntl(socket->native_handle(), F_GETFD) & FD_CLOEXEC) != 0;
    });
}

TEST(ConnectWithTimeout, ConnectsCloseOnExecAndRefuses) {
    asio::io_context ctx;
    // Port 0 takes a free port. This io_context never runs, because the kernel completes the
    // connection into the listen backlog without an accept.
    tcp::acceptor listener(ctx, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    EXPECT_EQ(connect(listener.local_endpoint()), true);
    const tcp::endpoint closed = listener.local_endpoint();
    // Once the listener is closed, nothing listens on that port, so connecting to the same
    // endpoint is refused.
    listener.close();
    EXPECT_EQ(connect(closed).error(), FetchError::Refused);
}

}  // namespace
}  // namespace karvo
