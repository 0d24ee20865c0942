/*
 * Checks how favicon discovery ranks icon links and turns them into a list of URLs to fetch, then
 * runs whole searches against scripted local HTTP and HTTPS servers. The pure tests feed
 * hand-built IconLink values through select_icon_links, manifest_icon_links and icon_urls_to_try
 * and compare pathnames. The network tests point a fake resolver at loopback and let a
 * ScriptedServer answer each request in turn from its list of replies. They then inspect both the
 * IconSearch result and the request lines the server saw, so the number and order of scripted
 * replies must match the fetches the search makes.
 */
#include "src/icons/favicon_discovery.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/src/fetch/fake_resolver.hpp"
#include "tests/src/fetch/run_async.hpp"
#include "tests/src/fetch/scripted_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
using testing::ScriptedServer;

// Builds an IconLink in field order rel, href, sizes, type, media; the three optional attributes
// default to absent.
IconLink icon_link(std::string rel, std::string href, std::optional<std::string> sizes = {},
                   std::optional<std::string> type = {}, std::optional<std::string> media = {}) {
    return IconLink{std::move(rel), std::move(href), std::move(sizes), std::move(type),
                    std::move(media)};
}

core::Url favicon_url(std::string_view text) {
    return core::parse_url(text).value();
}

// Reduces each URL of a try list to its pathname so expectations do not depend on the server's
// host or port; the second member of each pair, bound as insecure, is ignored here.
std::vector<std::string> paths(const std::vector<std::pair<std::string, bool>>& urls) {
    std::vector<std::string> out;
    for (const auto& [u, insecure] : urls) out.push_back(favicon_url(u).pathname());
    return out;
}

// Appends the two apple-touch paths with priority 4 and key 0; a real search requests these same
// paths when a page links no icon, and here they show where linked icons sort relative to them.
std::vector<IconCandidate> with_fixed(std::vector<IconCandidate> candidates) {
    candidates.push_back({"/apple-touch-icon.png", 4, 0, false});
    candidates.push_back({"/apple-touch-icon-precomposed.png", 4, 0, false});
    return candidates;
}

TEST(FaviconDiscovery, IconSizes) {
    // Only the number before the x is returned: a missing height (48X), an upper-case separator
    // and a leading plus are all accepted.
    EXPECT_EQ(parse_icon_size("32x16"), 32u);
    EXPECT_EQ(parse_icon_size("48X"), 48u);
    EXPECT_EQ(parse_icon_size("+64x64"), 64u);
    // Refused inputs are: no number at all, nothing before the x, a plus with no digits, a width
    // of 2^32 that does not fit 32 bits, letters among the digits, and empty text.
    for (std::string_view bad : {"any", "x32", "+x1", "4294967296x1", "3a2x1", ""}) {
        EXPECT_EQ(parse_icon_size(bad), std::nullopt) << bad;
    }
}

TEST(FaviconDiscovery, CandidateOrder) {
    const core::Url base = favicon_url("http://nas.lan/app/");
    // Of these seven links, the two SVG links and the manifest link yield no candidate, which
    // leaves four candidates in link order; the indexes below rely on that order.
    const auto candidates = select_icon_links({
        icon_link("icon", "/f-16.png", "16x16"),
        icon_link("icon", "/f-192.png", "192x192"),
        icon_link("apple-touch-icon", "/t.png", "152x152"),
        icon_link("icon", "/dark.png", "512x512", {}, "(prefers-color-scheme: dark)"),
        icon_link("icon", "/icon.svg?v=2"),
        icon_link("icon", "/vector", {}, "image/svg+xml"),
        icon_link("manifest", "/site.webmanifest"),
    });
    ASSERT_EQ(candidates.size(), 4u);
    // The apple-touch link ranks at priority 0 with key 28, the 192x192 icon at priority 3 with
    // key -192 (a larger size gives a smaller key), and the dark-scheme icon at priority 6.
    EXPECT_EQ(candidates[2].priority, 0);
    EXPECT_EQ(candidates[2].key, 28);
    EXPECT_EQ(candidates[1].priority, 3);
    EXPECT_EQ(candidates[1].key, -192);
    EXPECT_EQ(candidates[3].priority, 6);
    // icon_urls_to_try sorts by priority, then by key. Priorities 0 and 3 come before the fixed
    // priority-4 entries, the 16x16 icon sorts after them, then the media-limited icon, and
    // /favicon.ico is appended last.
    EXPECT_EQ(paths(icon_urls_to_try(with_fixed(candidates), base)),
              (std::vector<std::string>{"/t.png", "/f-192.png", "/apple-touch-icon.png",
                                        "/apple-touch-icon-precomposed.png", "/f-16.png",
                                        "/dark.png", "/favicon.ico"}));
    // With no linked icons the list is only the two fixed paths followed by /favicon.ico.
    EXPECT_EQ(paths(icon_urls_to_try(with_fixed({}), base)),
              (std::vector<std::string>{"/apple-touch-icon.png",
                                        "/apple-touch-icon-precomposed.png", "/favicon.ico"}));
    // Ten links: the best six and the favicon; a linked /favicon.ico is not tried twice.
    std::vector<IconLink> many;
    for (int i = 0; i < 10; ++i)
        many.push_back(icon_link("icon", "/i" + std::to_string(i) + ".ico"));
    many.push_back(icon_link("icon", "/favicon.ico"));
    // Links without sizes sort after the fixed entries and keep their link order, so the cut keeps
    // i0 to i3, which together with the two fixed paths make six.
    const auto cut = icon_urls_to_try(with_fixed(select_icon_links(many)), base);
    ASSERT_EQ(cut.size(), 7u);
    // The linked /favicon.ico keeps its sorted place after the others; the appended one goes.
    EXPECT_EQ(paths(cut), (std::vector<std::string>{
                              "/apple-touch-icon.png", "/apple-touch-icon-precomposed.png",
                              "/i0.ico", "/i1.ico", "/i2.ico", "/i3.ico", "/favicon.ico"}));
}

TEST(FaviconDiscovery, ManifestIcons) {
    // Only three of the seven entries yield links. The monochrome icon, the data: URL, the bare
    // number and the object whose src is not a string are all dropped.
    const JsonValue icons = JsonValue::parse(R"([
        {"src": "mono.png", "purpose": "monochrome"},
        {"src": "mask.png", "purpose": "maskable", "sizes": "192x192"},
        {"src": "any.png", "sizes": "512x512", "type": "Image/PNG"},
        {"src": "both.png", "purpose": "any maskable"},
        {"src": "data:image/png;base64,xx"},
        7,
        {"src": 3}
    ])");
    const auto links = manifest_icon_links(icons, favicon_url("http://nas.lan/m/site.json"));
    ASSERT_EQ(links.size(), 3u);
    // A purpose of maskable alone adds a suffix to the rel, "any maskable" counts as a plain
    // manifest icon, and the type is lower-cased.
    EXPECT_EQ(links[0].rel, "manifest-icon maskable");
    EXPECT_EQ(links[0].href, "http://nas.lan/m/mask.png");
    EXPECT_EQ(links[1].rel, "manifest-icon");
    EXPECT_EQ(links[1].type, "image/png");
    EXPECT_EQ(links[2].rel, "manifest-icon");
    const auto candidates = select_icon_links(links);
    // The candidates follow link order. The maskable icon gets priority 2 and the 512x512 plain
    // manifest icon priority 1, so the plain icon sorts first.
    EXPECT_EQ(candidates[0].priority, 2);
    EXPECT_EQ(candidates[1].priority, 1);
}

// Renders a complete HTTP/1.1 reply whose content-length matches the body and which closes the
// connection after it.
std::string http(std::string status, std::string type, std::string body) {
    return "HTTP/1.1 " + status + "\r\ncontent-type: " + type +
           "\r\ncontent-length: " + std::to_string(body.size()) + "\r\nconnection: close\r\n\r\n" +
           body;
}

// Bytes that the search reports as image/png even when the server labels them image/x-icon.
std::string favicon_png() {
    // The explicit length of 24 keeps the embedded NUL bytes, which would otherwise end the
    // literal early; resize then pads with zeros to 64 bytes.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x20\0\0\0\x20", 24);
    bytes.resize(64, '\0');
    return bytes;
}

// The fake resolver answers only one.lan.test, with the loopback address where the scripted
// servers listen; allow_loopback lets fetches reach that address, and own_addrs is an empty list.
FetchContext favicon_context() {
    FetchContext ctx;
    ctx.resolver = std::make_shared<testing::FakeResolver>(
        std::map<std::string, testing::FakeResolver::Answer>{{"one.lan.test", {{"127.0.0.1"}}}});
    ctx.own_addrs = std::make_shared<const std::vector<asio::ip::address>>();
    ctx.allow_loopback = true;
    return ctx;
}

TEST(FaviconDiscovery, TriesTheFixedPathsThenFindsTheFavicon) {
    // Replies come in this order: the page, a 404 for the first apple-touch path, an HTML page for
    // the precomposed path, and finally the icon bytes for /favicon.ico.
    ScriptedServer server({{http("200 OK", "text/html", "<html><title>x</title></html>")},
                           {http("404 Not Found", "text/plain", "no")},
                           {http("200 OK", "text/html", "<html>not an icon</html>")},
                           {http("200 OK", "image/x-icon", favicon_png())}});
    const std::string page = "http://one.lan.test:" + std::to_string(server.port()) + "/";
    const IconSearch found =
        testing::run_async<IconSearch>([&]() { return fetch_site_icon(favicon_context(), page); });
    ASSERT_TRUE(std::holds_alternative<FoundIcon>(found));
    const FoundIcon& icon = std::get<FoundIcon>(found);
    // The type comes from the bytes, not from the image/x-icon header.
    EXPECT_EQ(icon.info.mime, "image/png");
    // Unlike in the manifest test below, this icon comes back with trusted set.
    EXPECT_TRUE(icon.trusted);
    EXPECT_EQ(icon.source_url, page + "favicon.ico");
    // Request 0 is the page itself. The three icon paths follow in try order, and the search stops
    // at the first reply that is a usable image.
    const auto heads = server.requests();
    ASSERT_EQ(heads.size(), 4u);
    EXPECT_TRUE(heads[1].starts_with("GET /apple-touch-icon.png "));
    EXPECT_TRUE(heads[2].starts_with("GET /apple-touch-icon-precomposed.png "));
    EXPECT_TRUE(heads[3].starts_with("GET /favicon.ico "));
}

TEST(FaviconDiscovery, AMissCarriesTheLastReason) {
    // Every icon path fails here: two 404s, then an HTML body where /favicon.ico should be.
    ScriptedServer server({{http("200 OK", "text/html", "<html></html>")},
                           {http("404 Not Found", "text/plain", "")},
                           {http("404 Not Found", "text/plain", "")},
                           {http("200 OK", "text/html", "<html></html>")}});
    const std::string page = "http://one.lan.test:" + std::to_string(server.port()) + "/";
    const IconSearch missed =
        testing::run_async<IconSearch>([&]() { return fetch_site_icon(favicon_context(), page); });
    ASSERT_TRUE(std::holds_alternative<IconMiss>(missed));
    const IconMiss& miss = std::get<IconMiss>(missed);
    // The reason comes from the last attempt, the HTML reply that is not an image, not from the
    // earlier 404s. tried counts the three icon URLs but not the page, and page_reachable reflects
    // the page's 200.
    EXPECT_EQ(miss.reason, "unsupported_image");
    EXPECT_EQ(miss.tried, 3u);
    EXPECT_TRUE(miss.page_reachable);
}

// A self-signed certificate for self.lan.test, made with the openssl command.
std::shared_ptr<asio::ssl::context> self_signed_tls(const std::filesystem::path& dir) {
    // The certificate lists self.lan.test as a DNS subject alternative name, so the host name
    // matches and only the self-signed issuer makes strict verification fail. All openssl output
    // is discarded.
    const std::string command =
        "cd '" + dir.string() +
        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-keyout self.key -out self.pem -days 30 -subj /CN=self "
        "-addext subjectAltName=DNS:self.lan.test >/dev/null 2>&1";
    // A failed openssl run yields nullptr, which the caller checks with an assertion.
    if (std::system(command.c_str()) != 0) return nullptr;
    // The context is built for serving TLS, and it reads the key and certificate from the
    // directory the command wrote into.
    auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    ctx->use_certificate_chain_file((dir / "self.pem").string());
    ctx->use_private_key_file((dir / "self.key").string(), asio::ssl::context::pem);
    return ctx;
}

TEST(FaviconDiscovery, AnIconNamedByAnInsecureManifestIsNotTrusted) {
    const testing::TempDir dir;
    auto tls = self_signed_tls(dir.path());
    ASSERT_TRUE(tls);
    // This plain HTTP server holds a single reply, for the icon itself. The page is passed in
    // below as a FetchResult and is never fetched.
    ScriptedServer icons({{http("200 OK", "image/png", favicon_png())}});
    // The manifest names the icon by an absolute URL, so it points at the plain HTTP server even
    // though the manifest itself is served over HTTPS.
    const std::string icon_url = "http://self.lan.test:" + std::to_string(icons.port()) + "/i.png";
    const std::string manifest =
        http("200 OK", "application/json", R"({"icons":[{"src":")" + icon_url + R"("}]})");
    // The strict handshake uses up the first reply; the manifest is then read insecurely.
    ScriptedServer secure({{manifest}, {manifest}}, tls);
    FetchResponse page;
    // The page is built here by hand: a final URL, a 200 status, and one manifest link over HTTPS
    // to the TLS server.
    page.final_url = favicon_url("http://self.lan.test:" + std::to_string(icons.port()) + "/");
    page.status = 200;
    page.icon_links = {icon_link(
        "manifest", "https://self.lan.test:" + std::to_string(secure.port()) + "/m.json")};
    FetchContext ctx = favicon_context();
    // The resolver is replaced because the default one knows only one.lan.test.
    ctx.resolver = std::make_shared<testing::FakeResolver>(
        std::map<std::string, testing::FakeResolver::Answer>{{"self.lan.test", {{"127.0.0.1"}}}});
    const IconSearch found = testing::run_async<IconSearch>(
        [&]() { return find_and_fetch_icon(FetchResult(page), page.final_url.href(), ctx); });
    ASSERT_TRUE(std::holds_alternative<FoundIcon>(found));
    EXPECT_EQ(std::get<FoundIcon>(found).source_url, icon_url);
    // The icon itself was fetched over plain HTTP without error. It is still not trusted, because
    // the manifest that named it was read insecurely.
    EXPECT_FALSE(std::get<FoundIcon>(found).trusted);
}

}  // namespace
}  // namespace karvo
