/*
 * Tests the icon routes through the start-page route fixture's call and json helpers: upload,
 * serving by hash, assignment to a target, and fetch refusals. SetUp publishes a world with
 * entities 1 and 2, where 2 is absorbed by 1, and capability 5 on entity 1 with natural key
 * "http:80". The upload, get and assign helpers build the request each route expects. Assignment
 * and fetch cases show the order in which each route checks a request and which error it answers
 * with.
 */
#include <gtest/gtest.h>

#include "src/actor/world_snapshot.hpp"
#include "src/fetch/icon_hash.hpp"
#include "tests/src/startpage/start_page_route_fixture.hpp"

namespace karvo {
namespace {

std::string icon_png(std::size_t size = 64) {
    // The explicit length 24 keeps the embedded NUL bytes; resize then pads with zeros to size, or
    // cuts the header if size is under 24.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10", 24);
    bytes.resize(size, '\0');
    return bytes;
}

class IconRoutes : public testing::StartPageRouteTest {
  protected:
    void SetUp() override {
        StartPageRouteTest::SetUp();
        core::World world;
        for (int id : {1, 2}) {
            core::Entity e;
            e.id = core::EntityId{static_cast<core::u128>(id)};
            // Each entity gets its own Mac key, ending in 01 and 02.
            e.identity_keys = {{core::KeyClass::Mac, "aa:bb:cc:dd:ee:0" + std::to_string(id)}};
            world.entities[e.id] = e;
        }
        world.entities[core::EntityId{2}].absorbed_by = core::EntityId{1};
        core::Capability c;
        c.id = core::CapabilityId{5};
        c.entity_id = core::EntityId{1};
        c.natural_key = "http:80";
        world.capabilities[c.id] = c;
        state().snapshot_slot->publish(
            std::make_shared<const WorldSnapshot>(WorldSnapshot{std::move(world), {}}));
    }
    Response upload(std::string bytes) {
        return call({"POST", "/api/icons", std::move(bytes), "image/png"});
    }
    Response get(std::string hash) {
        return call({"GET", "/api/icons/{hash}", "", "", {{"hash", std::move(hash)}}});
    }
    Response assign(std::string body) {
        return call({"PUT", "/api/icons/assignments", std::move(body)});
    }
};

TEST_F(IconRoutes, UploadAndServe) {
    struct Case {
        std::string bytes;
        int status;
        const char* code;
    };
    // One byte over 262144 gives 413, so 262144 is the largest accepted size, as the upload below
    // shows; SVG and GIF content are refused with 415.
    const std::vector<Case> refused = {
        {"", 415, "empty"},
        {icon_png(262'145), 413, "too_large"},
        {"<svg xmlns='http://www.w3.org/2000/svg'/>", 415, "svg_refused"},
        {"GIF89a......", 415, "unsupported_image"},
    };
    for (const auto& c : refused) {
        Response r = upload(c.bytes);
        EXPECT_EQ(r.status, c.status) << c.code;
        EXPECT_EQ(json(r)["error"], c.code);
    }
    const std::string image = icon_png(262'144);
    Response stored = upload(image);
    ASSERT_EQ(stored.status, 200);
    EXPECT_EQ(stored.body, R"({"hash":")" + icon_hash(image) +
                               R"(","height":16,"mime":"image/png","width":16})");
    // Uploading the same bytes again gives the same reply, since the icon is keyed by its hash.
    EXPECT_EQ(upload(image).body, stored.body);

    Response served = get(icon_hash(image));
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, image);
    EXPECT_EQ(served.header("cache-control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(served.header("content-security-policy"), "default-src 'none'; sandbox");
    EXPECT_EQ(served.header("cross-origin-resource-policy"), "same-origin");
    EXPECT_EQ(served.header("x-content-type-options"), "nosniff");
    std::string upper = icon_hash(image);
    upper[0] = 'A';
    // Lookup is exact: an upper-case letter, a 63-character hash and an unknown but well-formed
    // 64-zero hash each give 404 with an empty body.
    for (const std::string& bad : {upper, icon_hash(image).substr(1), std::string(64, '0')}) {
        Response r = get(bad);
        EXPECT_EQ(r.status, 404);
        EXPECT_TRUE(r.body.empty());
    }
}

TEST_F(IconRoutes, AssignmentChecksInOrder) {
    const std::string hash = json(upload(icon_png()))["hash"];
    struct Case {
        std::string body;
        int status;
        std::string code;
    };
    // Shape comes first: a missing id, an extra field or a numeric id gives 400. Then the target
    // is checked, so the bad hash "XX" on id "abc" still yields "missing". A hash that is not
    // lower-case hex gives bad_hash, and a well-formed unknown hash gives missing_icon.
    const std::vector<Case> cases = {
        {R"({"target_kind":"capability"})", 400, "bad_request"},
        {R"({"target_kind":"capability","target_id":"5","x":1})", 400, "bad_request"},
        {R"({"target_kind":"capability","target_id":5})", 400, "bad_request"},
        {R"({"target_kind":"capability","target_id":"abc","hash":"XX"})", 404, "missing"},
        {R"({"target_kind":"device","target_id":"5"})", 404, "missing"},
        {R"({"target_kind":"bookmark","target_id":"6f9619ff-8b86-d011-b42d-00c04fc964ff"})", 404,
         "missing"},
        {R"({"target_kind":"capability","target_id":"5","hash":")" + std::string(63, 'a') + "A\"}",
         400, "bad_hash"},
        {R"({"target_kind":"capability","target_id":"5","hash":")" + std::string(64, 'a') + "\"}",
         404, "missing_icon"},
    };
    for (const auto& c : cases) {
        Response r = assign(c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(json(r)["error"], c.code) << c.body;
    }
    EXPECT_EQ(
        assign(R"({"target_kind":"capability","target_id":"+5","hash":")" + hash + "\"}").body,
        R"({"hash":")" + hash + R"(","ok":true,"target_id":"5","target_kind":"capability"})");
    // An absorbed entity's icon goes to the survivor.
    EXPECT_EQ(json(assign(R"({"target_kind":"entity","target_id":"2","hash":")" + hash +
                          "\"}"))["target_id"],
              "1");
    // A null hash clears the assignment, and the reply echoes null.
    EXPECT_EQ(assign(R"({"target_kind":"capability","target_id":"5","hash":null})").body,
              R"({"hash":null,"ok":true,"target_id":"5","target_kind":"capability"})");
}

TEST_F(IconRoutes, FetchRefusals) {
    const auto fetch = [&](std::string body) {
        return call({"POST", "/api/icons/fetch", std::move(body)});
    };
    // The body must be a JSON object holding exactly one string capability_id with nothing after
    // it; anything else gives bad_request.
    for (const char* body :
         {R"({"capability_id":42})", R"({"id":"42"})", R"({"capability_id":"42","x":1})",
          R"({"capability_id":"42"} x)", R"(["42"])"}) {
        EXPECT_EQ(json(fetch(body))["error"], "bad_request") << body;
    }
    // An id that is not a number, a negative one, a bookmark-style one or an unknown one all give
    // 404 with the same message.
    for (const char* id : {"abc", "-5", "bookmark:nope", "999"}) {
        Response r = fetch(std::string(R"({"capability_id":")") + id + "\"}");
        EXPECT_EQ(r.status, 404) << id;
        EXPECT_EQ(json(r)["message"], "没有这个入口");
    }
    // "+5" resolves to the existing capability 5, yet the route answers 422 no_web_endpoint
    // instead of 404.
    Response r = fetch(R"({"capability_id":"+5"})");
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(json(r)["error"], "no_web_endpoint");
}

}  // namespace
}  // namespace karvo
