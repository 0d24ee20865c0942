/*
 * Starts a real HTTP server on a loopback port with only the web UI routes and a temporary
 * appearance store. It checks the static pages, icons, favicon family and index page through raw
 * HTTP/1.1 requests. WebUiServer runs the server's io_context on its own thread for its whole
 * lifetime. Each request opens a fresh blocking client connection, reads until the server closes
 * it and splits the reply into a status, a lower-cased head and a body. The index tests write
 * appearance rows under the store lock between requests and read back the page's appearance style
 * element; the asset tests also inspect PNG and ICO bytes directly.
 */
#include "src/webui/webui_routes.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "src/http/server.hpp"
#include "src/startpage/appearance_record.hpp"
#include "src/startpage/builtin_skins.hpp"
#include "src/startpage/page_css.hpp"
#include "src/webui/index_page.hpp"
#include "src/webui/static_assets.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct PageReply {
    int status = 0;
    std::string head;  // lower-cased header lines
    std::string body;

    // Matches against the lower-cased head, so callers pass lower-case text; wrapping a header in
    // \r\n on both sides matches a whole line.
    bool has(std::string_view line) const { return head.find(line) != std::string::npos; }
};

class WebUiServer {
  public:
    explicit WebUiServer(std::shared_ptr<Locked<AppearanceStore>> store) {
        ServerSetup setup;
        // Port 0 lets the system pick a free port; start_server reports the bound endpoint, which
        // every request then connects to.
        setup.bind = tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
        add_webui_routes(setup.handlers, std::move(store));
        setup.guard_names = guard_names("testbox", std::nullopt);
        // No extra local addresses are given to the server.
        setup.address_source = [] { return std::vector<asio::ip::address>{}; };
        auto bound = start_server(io_, std::move(setup));
        EXPECT_TRUE(bound) << bound.error();
        if (bound) endpoint_ = *bound;
        // The io_context runs on its own thread until the destructor stops it and joins, so
        // requests made from the test thread are served meanwhile.
        thread_ = std::thread([this] { io_.run(); });
    }
    ~WebUiServer() {
        io_.stop();
        thread_.join();
    }

    PageReply request(const std::string& method, const std::string& target) const {
        asio::io_context client;
        tcp::socket socket(client);
        socket.connect(endpoint_);
        boost::system::error_code ec;
        // A write carries the page's marker header, so that the method check is what answers.
        const std::string marker =
            method == "GET" || method == "HEAD" ? "" : "x-karvo-request: 1\r\n";
        // Connection: close makes the server end the connection after one reply, so the read below
        // runs until end of stream; its error code is ignored because that end is expected.
        const std::string raw = method + " " + target +
                                " HTTP/1.1\r\nHost: localhost:" + std::to_string(endpoint_.port()) +
                                "\r\n" + marker + "Connection: close\r\n\r\n";
        asio::write(socket, asio::buffer(raw), ec);
        std::string out;
        asio::read(socket, asio::dynamic_buffer(out), ec);
        PageReply reply;
        const auto end = out.find("\r\n\r\n");
        // A reply too short for a status line, or one with no blank line, leaves status 0, which
        // then fails the tests' expectations.
        if (out.size() < 12 || end == std::string::npos) return reply;
        // The status is the three characters after the nine-character HTTP/1.1 prefix, for example
        // 200 in HTTP/1.1 200 OK.
        reply.status = std::stoi(out.substr(9, 3));
        // The head keeps the status line and each header line with its trailing CRLF, so has() can
        // also match the last header.
        reply.head = lower_ascii(out.substr(0, end + 2));
        reply.body = out.substr(end + 4);
        return reply;
    }

  private:
    asio::io_context io_;
    std::thread thread_;
    tcp::endpoint endpoint_;
};

std::shared_ptr<Locked<AppearanceStore>> open_store(const std::filesystem::path& dir) {
    auto store = AppearanceStore::open(dir);
    EXPECT_TRUE(store) << store.error();
    return std::make_shared<Locked<AppearanceStore>>(std::move(*store));
}

// The content of the page's appearance style element.
std::string appearance_block(const std::string& page) {
    const std::string open = "<style id=\"appearance\">";
    const auto start = page.find(open);
    if (start == std::string::npos) return "";
    // Without a closing tag, the substring runs to the end of the page.
    const auto end = page.find("</style>", start);
    return page.substr(start + open.size(), end - start - open.size());
}

std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    // Advances one character past each match, so overlapping matches are also counted.
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(WebUiRoutes, EveryConstantRouteHasItsTypeHeadersHeadAndMethodCheck) {
    testing::TempDir dir;
    WebUiServer server(open_store(dir.path()));
    struct Case {
        std::string path;
        std::string type;
        bool cached;
    };
    // The seven fixed routes are not cached; the favicon family added below is served with a
    // one-day public cache.
    std::vector<Case> cases = {
        {"/app.js", "text/javascript; charset=utf-8", false},
        {"/app.css", "text/css; charset=utf-8", false},
        {"/search.js", "text/javascript; charset=utf-8", false},
        {"/license", "text/plain; charset=utf-8", false},
        {"/third-party-notices", "text/plain; charset=utf-8", false},
        {"/", "text/html; charset=utf-8", false},
        {"/icons/capability/camera.svg", "image/svg+xml", false},
    };
    for (const std::string_view path : favicon_paths()) {
        const bool ico = path == "/favicon.ico";
        const bool manifest = path == "/site.webmanifest";
        cases.push_back({std::string(path),
                         ico        ? "image/x-icon"
                         : manifest ? "application/manifest+json"
                                    : "image/png",
                         true});
    }
    // Thirteen favicon paths plus the seven fixed ones; a change in either list shows up here
    // first.
    ASSERT_EQ(cases.size(), 20u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const PageReply get = server.request("GET", c.path);
        EXPECT_EQ(get.status, 200);
        EXPECT_FALSE(get.body.empty());
        EXPECT_TRUE(get.has("\r\ncontent-type: " + c.type + "\r\n")) << get.head;
        EXPECT_EQ(get.has("\r\ncache-control: public, max-age=86400\r\n"), c.cached) << get.head;
        // None of these responses carries validator or encoding headers.
        EXPECT_FALSE(get.has("etag:") || get.has("last-modified:") || get.has("content-encoding:"));
        const PageReply head = server.request("HEAD", c.path);
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.body, "");
        EXPECT_EQ(server.request("POST", c.path).status, 405);
    }
    // The precomposed touch icon is served with the same bytes, and a query string does not change
    // the file chosen.
    EXPECT_EQ(server.request("GET", "/apple-touch-icon-precomposed.png").body,
              server.request("GET", "/apple-touch-icon.png").body);
    EXPECT_EQ(server.request("GET", "/favicon-16x16.png?v=2").body,
              server.request("GET", "/favicon-16x16.png").body);
}

TEST(WebUiRoutes, InterfaceIconsTakeAnOptionalExactSvgEnding) {
    testing::TempDir dir;
    WebUiServer server(open_store(dir.path()));
    EXPECT_EQ(server.request("GET", "/icons/status/stale").body,
              server.request("GET", "/icons/status/stale.svg").body);
    EXPECT_EQ(server.request("GET", "/icons/capability/camera").body,
              server.request("GET", "/icons/capability/camera.svg").body);
    // The .svg ending and icon names are case-sensitive, only the status and capability groups
    // exist, and a doubled ending is refused; each gets a bare 404 with no content type.
    for (const char* path :
         {"/icons/status/stale.SVG", "/icons/status/unknown", "/icons/capability/stale",
          "/icons/capability/Camera", "/icons/other/camera", "/icons/capability/camera.svg.svg"}) {
        SCOPED_TRACE(path);
        const PageReply reply = server.request("GET", path);
        EXPECT_EQ(reply.status, 404);
        EXPECT_EQ(reply.body, "");
        EXPECT_FALSE(reply.has("content-type:"));
    }
    // Every capability kind listed has an icon, unknown included.
    for (const char* kind :
         {"administration", "file-access", "remote-shell", "remote-desktop", "media-access",
          "media-playback", "printing", "camera", "application", "unknown"}) {
        EXPECT_TRUE(ui_icon("capability", kind)) << kind;
    }
}

TEST(WebUiRoutes, IndexTakesTheStoredModeAndFallsBackToTheBuiltInSkin) {
    testing::TempDir dir;
    auto store = open_store(dir.path());
    WebUiServer server(store);
    const SkinFile& karvo = default_builtin_skin();

    // A fresh store has no row, so the page uses system mode with the default built-in skin: its
    // dark block first, then a light media query.
    const std::string fresh = server.request("GET", "/").body;
    const std::string system = appearance_block(fresh);
    EXPECT_EQ(system, appearance_css(AppearanceMode::System, karvo));
    EXPECT_TRUE(system.starts_with(skin_css_block("karvo", karvo.dark, karvo.density, "dark")));
    EXPECT_NE(system.find("\n@media (prefers-color-scheme: light) {\n"), std::string::npos);
    EXPECT_NE(fresh.find(R"(<h1 aria-label="KARVO"><svg class="wordmark" aria-hidden="true" )"
                         R"(focusable="false" xmlns=)"),
              std::string::npos);
    // Both placeholders in the template must be replaced.
    EXPECT_EQ(fresh.find("/*__APPEARANCE__*/"), std::string::npos);
    EXPECT_EQ(fresh.find("<!--__WORDMARK__-->"), std::string::npos);

    {
        std::lock_guard guard(store->lock);
        // The row is read on each request, so the next page already shows light mode: one :root
        // block and no media query.
        ASSERT_TRUE(write_appearance_row(store->value, "karvo", "light"));
    }
    const std::string light = appearance_block(server.request("GET", "/").body);
    EXPECT_EQ(count_of(light, ":root"), 1u);
    EXPECT_NE(light.find("color-scheme: light"), std::string::npos);
    EXPECT_EQ(light.find("@media"), std::string::npos);

    {
        std::lock_guard guard(store->lock);
        ASSERT_TRUE(write_appearance_row(store->value, "moss", "dark"));
    }
    // The moss skin's own colour value appears once the row names it.
    EXPECT_NE(appearance_block(server.request("GET", "/").body).find("#051f20"), std::string::npos);
    // Deleting the skin's directory makes its lookup fail; the page still answers 200, using the
    // default skin in the stored dark mode.
    std::filesystem::remove_all(dir.path() / "themes" / "moss");
    const PageReply fallback = server.request("GET", "/");
    EXPECT_EQ(fallback.status, 200);
    EXPECT_EQ(appearance_block(fallback.body),
              skin_css_block("karvo", karvo.dark, karvo.density, "dark"));
}

TEST(WebUiRoutes, IndexWithoutAStoreUsesTheDefaultSkin) {
    const std::string page = assemble_index_page(nullptr);
    EXPECT_EQ(appearance_block(page),
              appearance_css(AppearanceMode::System, default_builtin_skin()));
    // fill_index_page puts the CSS at the appearance marker and the SVG at the wordmark marker,
    // and it adds the wordmark attributes to every <svg opening tag, nested ones included.
    EXPECT_EQ(fill_index_page("a/*__APPEARANCE__*/b<!--__WORDMARK__-->", "C",
                              "<svg x><svg y></svg></svg>"),
              R"(aC)"
              R"(b<svg class="wordmark" aria-hidden="true" focusable="false" x>)"
              R"(<svg class="wordmark" aria-hidden="true" focusable="false" y></svg></svg>)");
}

// Width, height, bit depth and colour type of a PNG.
std::tuple<int, int, int, int> png_header(std::string_view png) {
    const auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) |
               (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) |
               static_cast<unsigned char>(png[at + 3]);
    };
    // Under 29 bytes or without the PNG signature gives all zeros. Otherwise width and height are
    // the big-endian IHDR fields at bytes 16 and 20, followed by bit depth and colour type.
    if (png.size() < 29 || !png.starts_with("\x89PNG\r\n\x1a\n")) return {0, 0, 0, 0};
    return {be32(16), be32(20), static_cast<unsigned char>(png[24]),
            static_cast<unsigned char>(png[25])};
}

TEST(WebUiRoutes, FaviconFamilyImagesAndManifest) {
    const std::vector<std::pair<std::string, int>> sizes = {{"/favicon-16x16.png", 16},
                                                            {"/favicon-32x32.png", 32},
                                                            {"/favicon-16x16-dark.png", 16},
                                                            {"/favicon-32x32-dark.png", 32},
                                                            {"/apple-touch-icon.png", 180},
                                                            {"/apple-touch-icon-167x167.png", 167},
                                                            {"/apple-touch-icon-152x152.png", 152},
                                                            {"/apple-touch-icon-120x120.png", 120},
                                                            {"/icon-192.png", 192},
                                                            {"/icon-512.png", 512}};
    // Each image is square at its size and 8-bit with colour type 6, which the PNG standard
    // defines as RGBA.
    for (const auto& [path, size] : sizes) {
        EXPECT_EQ(png_header(favicon_asset(path)->bytes), std::make_tuple(size, size, 8, 6))
            << path;
    }
    // The ICO holds 16, 32 and 48 pixel PNGs; the first two are the light favicons.
    const std::string_view ico = favicon_asset("/favicon.ico")->bytes;
    // Six bytes of header plus three sixteen-byte directory entries make 54.
    ASSERT_GE(ico.size(), 54u);
    EXPECT_EQ(ico.substr(0, 6), std::string_view("\0\0\1\0\3\0", 6));
    // Reads the low three bytes of a little-endian field.
    const auto le32 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(ico[at]) |
                                        (static_cast<unsigned char>(ico[at + 1]) << 8) |
                                        (static_cast<unsigned char>(ico[at + 2]) << 16));
    };
    const std::string light[] = {"/favicon-16x16.png", "/favicon-32x32.png"};
    for (int i = 0; i < 3; ++i) {
        const std::size_t entry = 6 + 16 * i;
        // Each directory entry holds the image's byte count at offset 8 and its file offset at 12;
        // its first byte is the width.
        const std::string_view image = ico.substr(le32(entry + 12), le32(entry + 8));
        const int size = i == 0 ? 16 : i == 1 ? 32 : 48;
        EXPECT_EQ(static_cast<unsigned char>(ico[entry]), size);
        EXPECT_EQ(png_header(image), std::make_tuple(size, size, 8, 6));
        if (i < 2) {
            EXPECT_EQ(image, favicon_asset(light[i])->bytes);
        }
    }
    const std::string_view manifest = favicon_asset("/site.webmanifest")->bytes;
    EXPECT_EQ(manifest.size(), 318u);
    // ordered_json keeps the key order, so the dump comparison checks order as well as content.
    const auto parsed = nlohmann::ordered_json::parse(manifest);
    EXPECT_EQ(parsed.dump(),
              R"({"name":"KARVO","short_name":"KARVO","start_url":"/","display":"standalone",)"
              R"("background_color":"#f6f4ef","theme_color":"#345e69","icons":[)"
              R"({"src":"/icon-192.png","sizes":"192x192","type":"image/png"},)"
              R"({"src":"/icon-512.png","sizes":"512x512","type":"image/png"}]})");
    // Only the listed favicon names are served; an unlisted png name returns no asset.
    EXPECT_FALSE(favicon_asset("/favicon.png"));
}

}  // namespace
}  // namespace karvo
