/*
 * Covers the two steps an entry address goes through. parse_entry_address turns text into a
 * scheme, a lowercased host, a port, an optional path and an IP when the host is a literal; it
 * refuses with status 400, code bad_url and a rule-specific message. resolve_entry_address then
 * classifies the parsed address as a LAN target, a site target or a refusal, using a fake resolver
 * that records which names were asked. parse_entry_id is checked on its own.
 */
#include "src/entries/entry_address.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "tests/src/fetch/fake_resolver.hpp"

namespace karvo {
namespace {

// One parse expectation. A lone slash counts as no path, and has_ip says whether the host was an
// address literal.
struct ParsedAddress {
    const char* text;
    const char* scheme;
    const char* host;
    std::uint16_t port;
    std::optional<std::string> path;
    bool has_ip;
};

TEST(EntryAddress, ParsesSchemesHostsPortsAndPaths) {
    // The cases show the default port for each scheme when none is given, cifs read as smb, a
    // trailing dot dropped from the host, and query text kept as part of the path.
    const ParsedAddress cases[] = {
        {"  ssh://NAS.Local  ", "ssh", "nas.local", 22, std::nullopt, false},
        {"CIFS://files/share", "smb", "files", 445, "/share", false},
        {"ssh://192.168.1.20", "ssh", "192.168.1.20", 22, std::nullopt, true},
        {"http://192.168.1.20:80/", "http", "192.168.1.20", 80, std::nullopt, true},
        {"http://printer/?", "http", "printer", 80, "/?", false},
        {"https://nas:5001/ui?tab=1", "https", "nas", 5001, "/ui?tab=1", false},
        {"ssh://[FE80::1]:2222", "ssh", "fe80::1", 2222, std::nullopt, true},
        {"vnc://desk.", "vnc", "desk", 5900, std::nullopt, false},
        {"webdavs://dav", "webdavs", "dav", 443, std::nullopt, false},
        {"rdp://pc", "rdp", "pc", 3389, std::nullopt, false},
        {"nfs://store/export", "nfs", "store", 2049, "/export", false},
    };
    for (const auto& c : cases) {
        auto address = parse_entry_address(c.text);
        ASSERT_TRUE(address) << c.text << ": " << address.error().message;
        EXPECT_EQ(address->scheme, c.scheme) << c.text;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
        EXPECT_EQ(address->path, c.path) << c.text;
        EXPECT_EQ(address->ip.has_value(), c.has_ip) << c.text;
    }
    // An address under ssh reads as the same address under http.
    EXPECT_EQ(parse_entry_address("ssh://10.0.0.7")->ip,
              parse_entry_address("http://10.0.0.7")->ip);
}

TEST(EntryAddress, RefusesWithTheRulesMessage) {
    // Userinfo is refused whether it holds a name or only a password. A fragment marker is refused
    // even when empty, and port 0 counts as a missing port.
    const std::pair<const char*, const char*> cases[] = {
        {"nas.local", "地址格式不对，需要 scheme://host"},
        {"telnet://router", "不支持这个协议"},
        {"rfb://desk", "不支持这个协议"},
        {"ssh://admin@nas", "地址里不能带账号密码"},
        {"ssh://:secret@nas", "地址里不能带账号密码"},
        {"http://nas/#", "地址里不能带 # 片段"},
        {"ssh:nas", "地址缺少主机"},
        {"ssh://...", "地址缺少主机"},
        {"http://nas:0", "地址缺少端口"},
    };
    for (const auto& [text, message] : cases) {
        auto address = parse_entry_address(text);
        ASSERT_FALSE(address) << text;
        EXPECT_EQ(address.error().status, 400) << text;
        EXPECT_EQ(address.error().code, "bad_url") << text;
        EXPECT_EQ(address.error().message, message) << text;
    }
}

TEST(EntryAddress, EntryIds) {
    // A leading plus is accepted. The refused inputs cover empty text, lone signs, negatives,
    // non-digits and 2^128, one past the largest 128-bit value.
    EXPECT_EQ(parse_entry_id("+42"), core::u128{42});
    for (const char* bad : {"", "+", "-", "-1", "4a2", "340282366920938463463374607431768211456"}) {
        auto id = parse_entry_id(bad);
        ASSERT_FALSE(id) << bad;
        EXPECT_EQ(id.error().code, "bad_id");
        EXPECT_EQ(id.error().message, "id 不对");
    }
}

class EntryTargets : public ::testing::Test {
  protected:
    EntryTargets() {
        // The fake answers four names. The last answer is delayed 3000 ms, which the lookup test
        // expects to end as unresolved. own_addrs lists this machine's address, which is blocked
        // like loopback.
        resolver = std::make_shared<testing::FakeResolver>(
            std::map<std::string, testing::FakeResolver::Answer>{
                {"nas.home.arpa", {{"192.168.1.30", "192.168.1.31"}}},
                {"example.com", {{"93.184.216.34"}}},
                {"mixed.example", {{"192.168.1.5", "93.184.216.34"}}},
                {"slow.example", {{"192.168.1.5"}, std::chrono::milliseconds(3000)}},
            });
        ctx.resolver = resolver;
        ctx.own_addrs = std::make_shared<const std::vector<boost::asio::ip::address>>(
            std::vector{boost::asio::ip::make_address("192.168.1.2")});
    }
    std::expected<EntryTarget, Reject> target(const char* text) {
        auto address = parse_entry_address(text);
        EXPECT_TRUE(address) << text;
        boost::asio::io_context io;
        auto got = boost::asio::co_spawn(io, resolve_entry_address(ctx, *address),
                                         boost::asio::use_future);
        io.run();
        return got.get();
    }
    std::shared_ptr<testing::FakeResolver> resolver;
    FetchContext ctx;
};

TEST_F(EntryTargets, LocalNamesAreLanWithoutLookup) {
    // A .local name or a name without a dot is LAN with no lookup. A home.arpa name is looked up,
    // and its first answer becomes the LAN address.
    EXPECT_EQ(target("ssh://nas.local"), EntryTarget(LanTarget{}));
    EXPECT_EQ(target("ssh://nas"), EntryTarget(LanTarget{}));
    EXPECT_TRUE(resolver->asked().empty());
    EXPECT_EQ(target("ssh://nas.home.arpa"),
              EntryTarget(LanTarget{core::parse_ip_addr("192.168.1.30")}));
    EXPECT_EQ(resolver->asked().size(), 1U);
}

TEST_F(EntryTargets, AddressesAreClassifiedWithoutTraffic) {
    // Literal addresses never reach the resolver: private ones become LAN and public ones a site.
    // Loopback and the machine's own address are blocked, and loopback passes once allow_loopback
    // is set.
    EXPECT_EQ(target("ssh://10.1.2.3"), EntryTarget(LanTarget{core::parse_ip_addr("10.1.2.3")}));
    EXPECT_EQ(target("ssh://8.8.8.8"), EntryTarget(SiteTarget{"8.8.8.8"}));
    for (const char* blocked : {"ssh://127.0.0.1", "ssh://192.168.1.2", "ssh://[::1]"}) {
        auto got = target(blocked);
        ASSERT_FALSE(got) << blocked;
        EXPECT_EQ(got.error().code, "blocked_address");
        EXPECT_EQ(got.error().message, "这个地址不允许登记");
    }
    ctx.allow_loopback = true;
    EXPECT_TRUE(target("ssh://127.0.0.1"));
    EXPECT_TRUE(resolver->asked().empty());
}

TEST_F(EntryTargets, LookedUpNames) {
    // A public answer gives a site target named by the lowercased name. One private and one public
    // answer together are blocked, and a missing or delayed name ends as unresolved.
    EXPECT_EQ(target("https://Example.com/"), EntryTarget(SiteTarget{"example.com"}));
    EXPECT_EQ(target("ssh://mixed.example").error().code, "blocked_address");
    const auto unknown = target("ssh://nowhere.example");
    EXPECT_EQ(unknown.error().code, "unresolved");
    EXPECT_EQ(unknown.error().message, "域名解析不到地址");
    EXPECT_EQ(target("ssh://slow.example").error().code, "unresolved");
}

}  // namespace
}  // namespace karvo
