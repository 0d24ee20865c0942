/*
 * Exercises the start page look routes: appearance (skin and light/dark mode), the skin list,
 * per-skin SVG pattern files, background settings, and the upload, serving and removal of the
 * background image. LookRoutes wraps each route in a fixture call, and data() is the folder those
 * routes read and write, so tests can change files under themes/ and background/ while the routes
 * run. In the background tests every accepted settings PUT, upload and image delete raises the
 * background revision by one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "src/fetch/icon_hash.hpp"
#include "src/startpage/appearance_store.hpp"
#include "src/startpage/background_routes.hpp"
#include "tests/src/startpage/start_page_route_fixture.hpp"

namespace karvo {
namespace {

using testing::start_page;

// Pads a fixed 24-byte header with zeros up to size; a size under 24 still returns the whole
// header.
std::string look_png(std::size_t size = 64) {
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x08", 24);
    bytes.resize(std::max<std::size_t>(size, 24), '\0');
    return bytes;
}

class LookRoutes : public testing::StartPageRouteTest {
  protected:
    Response put_appearance(const std::string& body) {
        return call({"PUT", start_page("/appearance"), body});
    }
    Response put_background(const std::string& body) {
        return call({"PUT", start_page("/background"), body});
    }
    Response upload(std::string bytes, std::string type = "image/png") {
        return call({"PUT", start_page("/background/image"), std::move(bytes), std::move(type)});
    }
    Response pattern(std::string id, std::string file) {
        return call({"GET",
                     start_page("/skins/{id}/patterns/{file}"),
                     "",
                     "",
                     {{"id", std::move(id)}, {"file", std::move(file)}}});
    }
    // The fixture's temporary folder, where the themes and background files live.
    std::filesystem::path data() const { return dir.path(); }
};

TEST_F(LookRoutes, AppearanceChecksModeFirstAndRaisesTheRevision) {
    // Defaults before any save: karvo, system mode, comfortable density, revision 0.
    const JsonValue fresh = json(call({"GET", start_page("/appearance")}));
    EXPECT_EQ(fresh["skin_id"], "karvo");
    EXPECT_EQ(fresh["mode"], "system");
    EXPECT_EQ(fresh["revision"], 0);
    EXPECT_EQ(fresh["density"], "comfortable");
    struct Case {
        const char* body;
        int status;
        const char* answer;
    };
    // Mode is checked first (nope with a bad mode gets the mode error), then the id format, then
    // whether the skin exists; unknown fields are ignored, and saving the same values again still
    // raises the revision.
    const std::vector<Case> cases = {
        {R"({"skin_id":"karvo","mode":"Dark"})", 400, R"({"error":"明暗模式无效"})"},
        {R"({"skin_id":"nope","mode":"bad"})", 400, R"({"error":"明暗模式无效"})"},
        {R"({"skin_id":"nope","mode":"dark"})", 400, R"({"error":"皮肤不存在"})"},
        {R"({"skin_id":"Moss","mode":"dark"})", 400,
         R"({"error":"id 只允许小写字母、数字和连字符"})"},
        {R"({"skin_id":"moss","mode":"dark","x":1})", 200, R"({"kind":"appearance","revision":1})"},
        {R"({"skin_id":"moss","mode":"dark"})", 200, R"({"kind":"appearance","revision":2})"},
    };
    for (const auto& c : cases) {
        Response r = put_appearance(c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body, c.answer) << c.body;
    }
    // A missing mode gives 422, not 400, so the body fails while it is read rather than at the
    // value checks.
    EXPECT_EQ(put_appearance(R"({"skin_id":"moss"})").status, 422);
    // The active skin's folder goes: karvo's colours, the stored mode and revision.
    std::filesystem::remove_all(data() / "themes" / "moss");
    const JsonValue after = json(call({"GET", start_page("/appearance")}));
    EXPECT_EQ(after["skin_id"], "karvo");
    EXPECT_EQ(after["mode"], "dark");
    EXPECT_EQ(after["revision"], 2);
}

TEST_F(LookRoutes, SkinListByRankThenBytes) {
    const JsonValue list = json(call({"GET", start_page("/skins")}));
    std::vector<std::string> ids;
    for (const auto& item : list) ids.push_back(item["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"karvo", "moss", "dust-rose", "nocturne-tide",
                                             "morning-haze", "afterglow"}));
    // The list carries a three-colour swatch for each skin but no pattern list.
    EXPECT_EQ(list[0]["swatch"].dump(), R"({"accent":"#c4a574","bg":"#141414","fg":"#ededed"})");
    EXPECT_FALSE(list[0].contains("patterns"));
}

TEST_F(LookRoutes, PatternFilesAndTheirRefusals) {
    Response light = pattern("karvo", "arcs.svg");
    ASSERT_EQ(light.status, 200);
    EXPECT_NE(light.body.find("<svg"), std::string::npos);
    // Served SVG gets a fixed type, no sniffing, revalidation on each use, and a policy with no
    // sources allowed, only inline styles, and a sandbox.
    EXPECT_EQ(light.header("content-type"), "image/svg+xml");
    EXPECT_EQ(light.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(light.header("cache-control"), "no-cache");
    EXPECT_EQ(light.header("content-security-policy"),
              "default-src 'none'; style-src 'unsafe-inline'; sandbox");
    EXPECT_EQ(pattern("karvo", "arcs.dark.svg").status, 200);
    const auto patterns = data() / "themes" / "karvo" / "patterns";
    // Removing one dark variant and adding files the skin does not list shows that only listed
    // patterns, in the variants still present, are served.
    std::filesystem::remove(patterns / "ellipses.dark.svg");
    std::ofstream(patterns / "stray.svg") << "<svg/>";
    std::ofstream(patterns / "dark.svg") << "<svg/>";
    // Refused: a removed variant, wrong case in the extension or name, another extension, an empty
    // name, unlisted files, a path outside patterns, an uppercase skin id, a 65-character id and
    // an unknown skin.
    for (const auto& [id, file] : std::vector<std::pair<std::string, std::string>>{
             {"karvo", "ellipses.dark.svg"},
             {"karvo", "arcs.SVG"},
             {"karvo", "arcs.png"},
             {"karvo", ".svg"},
             {"karvo", "Arcs.svg"},
             {"karvo", "stray.svg"},
             {"karvo", "dark.svg"},  // the light file of a pattern "dark", not listed
             {"karvo", "../theme.json"},
             {"Karvo", "arcs.svg"},
             {std::string(65, 'a'), "arcs.svg"},
             {"nope", "arcs.svg"}}) {
        Response r = pattern(id, file);
        EXPECT_EQ(r.status, 404) << id << "/" << file;
        // Every refusal is a bare 404 with no body and no headers, so none of them tells why.
        EXPECT_TRUE(r.body.empty());
        EXPECT_TRUE(r.headers.empty()) << id << "/" << file;
    }
}

TEST_F(LookRoutes, BackgroundSettings) {
    // Defaults: no background, the arcs pattern at strength 100, the allowed range, the
    // 8,388,608-byte image limit and the active skin's six patterns.
    const JsonValue fresh = json(call({"GET", start_page("/background")}));
    EXPECT_EQ(fresh["revision"], 0);
    EXPECT_EQ(fresh["kind"], "none");
    EXPECT_EQ(fresh["pattern"], "arcs");
    EXPECT_EQ(fresh["strength"], 100);
    EXPECT_EQ(fresh["image"], nullptr);
    EXPECT_EQ(fresh["strength_range"].dump(), "[30,200]");
    EXPECT_EQ(fresh["image_limit"], 8388608);
    EXPECT_EQ(fresh["skin_id"], "karvo");
    ASSERT_EQ(fresh["patterns"].size(), 6u);
    EXPECT_EQ(fresh["patterns"][0]["id"], "arcs");
    EXPECT_EQ(fresh["patterns"][0]["dark"], true);
    // grain must be a float, not the integer 1.
    EXPECT_TRUE(fresh["patterns"][0]["grain"].is_number_float());
    EXPECT_EQ(fresh["patterns"][0]["grain"], 1.0);

    struct Case {
        const char* body;
        int status;
        const char* answer;
    };
    // Kind and pattern are case-checked; strength is inclusive from 30 to 200, so 29 and 201 fail
    // while 30 and 200 pass; the image kind needs an uploaded image; an unknown but well-formed
    // pattern name is accepted.
    const std::vector<Case> cases = {
        {R"({"kind":"Image","pattern":"arcs","strength":10})", 400, R"({"error":"背景类型无效"})"},
        {R"({"kind":"karvo","pattern":"Arcs","strength":100})", 400, R"({"error":"图案无效"})"},
        {R"({"kind":"karvo","pattern":"arcs","strength":29})", 400,
         R"({"error":"强度应在 30–200 之间"})"},
        {R"({"kind":"karvo","pattern":"arcs","strength":201})", 400,
         R"({"error":"强度应在 30–200 之间"})"},
        {R"({"kind":"image","pattern":"arcs","strength":100})", 400,
         R"({"error":"还没有上传背景图片"})"},
        {R"({"kind":"karvo","pattern":"nowhere","strength":30})", 200,
         R"({"kind":"background","revision":1})"},
        {R"({"kind":"karvo","pattern":"arcs","strength":200,"x":[]})", 200,
         R"({"kind":"background","revision":2})"},
    };
    for (const auto& c : cases) {
        Response r = put_background(c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body, c.answer) << c.body;
    }
    // A fraction or a negative strength gives 422, not the 400 range error, so it fails while the
    // body is read.
    EXPECT_EQ(put_background(R"({"kind":"karvo","pattern":"arcs","strength":30.5})").status, 422);
    EXPECT_EQ(put_background(R"({"kind":"karvo","pattern":"arcs","strength":-1})").status, 422);
}

TEST_F(LookRoutes, BackgroundImageUploadServeAndDelete) {
    EXPECT_EQ(call({"GET", start_page("/background/image"), "", ""}).status, 404);
    EXPECT_EQ(call({"DELETE", start_page("/background/image"), "", ""}).body,
              R"({"error":"没有背景图片"})");
    ASSERT_EQ(put_background(R"({"kind":"karvo","pattern":"flow","strength":50})").status, 200);
    struct Case {
        std::string bytes;
        const char* answer;
    };
    // Refused: empty input, SVG text, bytes of an unlisted format, and a PNG one byte over the
    // 8,388,608-byte limit.
    const std::vector<Case> refused = {
        {"", R"({"error":"图片是空的"})"},
        {"<svg xmlns='http://www.w3.org/2000/svg'/>", R"({"error":"只接受 PNG、JPEG 和 WebP"})"},
        {std::string("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\x10\0\0\0\x16\0\0\0", 22) +
             std::string(16, 'x'),
         R"({"error":"只接受 PNG、JPEG 和 WebP"})"},
        {look_png(8'388'609), R"({"error":"背景图片不能超过 8 MB"})"},
    };
    for (const auto& c : refused) EXPECT_EQ(upload(c.bytes).body, c.answer);

    const std::string image = look_png(8'388'608);
    // Exactly the limit is accepted, and the declared octet-stream type is ignored; the stored
    // mime comes out as image/png.
    Response stored = upload(image, "application/octet-stream");
    // Revision 2, because the settings PUT above made it 1.
    EXPECT_EQ(stored.body, R"({"kind":"background","revision":2})");
    const JsonValue settings = json(call({"GET", start_page("/background")}));
    EXPECT_EQ(settings["kind"], "image");
    // The upload switches kind to image but keeps the pattern and strength saved before.
    EXPECT_EQ(settings["pattern"], "flow");
    EXPECT_EQ(settings["strength"], 50);
    // The v parameter is the first 16 characters of icon_hash of the image, so new bytes give a
    // new URL.
    EXPECT_EQ(settings["image"].dump(),
              R"({"height":8,"mime":"image/png","url":"/api/projections/start-page/)"
              R"(background/image?v=)" +
                  icon_hash(image).substr(0, 16) + R"(","width":16})");
    Response served = call({"GET", start_page("/background/image"), "", ""});
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, image);
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"content-type", "image/png"},
        {"x-content-type-options", "nosniff"},
        {"cross-origin-resource-policy", "same-origin"},
        {"cache-control", "no-cache"},
        {"content-security-policy", "default-src 'none'; sandbox"}};
    // The header list is checked exactly and in order.
    ASSERT_EQ(served.headers.size(), headers.size());
    for (std::size_t i = 0; i < headers.size(); ++i) {
        EXPECT_EQ(served.headers[i].name, headers[i].first);
        EXPECT_EQ(served.headers[i].value, headers[i].second);
    }

    // Deleting the image raises the revision to 3 and sets kind back to none.
    EXPECT_EQ(call({"DELETE", start_page("/background/image"), "", ""}).body,
              R"({"kind":"background","revision":3})");
    EXPECT_EQ(json(call({"GET", start_page("/background")}))["kind"], "none");
    EXPECT_EQ(call({"GET", start_page("/background/image"), "", ""}).status, 404);
}

TEST_F(LookRoutes, OnlyTheThreeImageTypesAreServed) {
    ASSERT_EQ(upload(look_png()).status, 200);
    const auto settings_file = data() / "background" / "background.json";
    std::ifstream in(settings_file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find("image/png");
    ASSERT_NE(at, std::string::npos);
    // Rewriting the stored mime to text/html shows that the mime is checked again when the image
    // is served, so an edited settings file can't make the route serve another type.
    text.replace(at, 9, "text/html");
    std::ofstream(settings_file) << text;
    EXPECT_EQ(call({"GET", start_page("/background/image"), "", ""}).status, 404);
}

TEST_F(LookRoutes, AFailedSettingsSaveKeepsThePreviousImage) {
    ASSERT_EQ(upload(look_png(100)).status, 200);
    // Holds the store's lock as the routes do; it stays held until the end of the test.
    std::lock_guard lock(state().appearance_store->lock);
    AppearanceStore& store = state().appearance_store->value;
    // background.json.tmp as a folder makes the settings save fail after the image was written.
    std::filesystem::create_directory(data() / "background" / "background.json.tmp");
    EXPECT_FALSE(store_background_image(store, look_png(200)));
    const auto image = data() / "background" / "image";
    // The old 100-byte image is back in place, and no image.prev is left behind.
    EXPECT_EQ(std::filesystem::file_size(image), 100u);
    EXPECT_FALSE(std::filesystem::exists(data() / "background" / "image.prev"));
}

}  // namespace
}  // namespace karvo
