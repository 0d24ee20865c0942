/*
 * Checks the entity and capability GET routes over a hand-built world. The world holds live device
 * entity 1, forgotten entity 2 and entity 3 absorbed into 1, with three capabilities spread over
 * entities 1 and 3. Each request publishes the world as a snapshot and runs the registered handler
 * on a private io_context, as the server would, and the test then inspects the JSON body. Together
 * the tests fix the key order of an entity view, which entities and capabilities the lists hide,
 * how the id path parameter is parsed, and how unknown or malformed ids are answered.
 */
#include "src/api/views/entity_routes.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "src/api/views/capability_routes.hpp"
#include "src/api/views/entity_view.hpp"
#include "tests/src/api/views/view_fixture.hpp"

using namespace karvo;
using namespace karvo::core::test;
using nlohmann::json;

namespace {

class EntityRoutes : public karvo::testing::ViewFixture {
  protected:
    // The entities are built before the routes are registered, and world.revision 12 is what the
    // list bodies echo. Capabilities 7 and 5 are added to entity 1 in that order so the tests can
    // show that views sort by id, giving "5" before "7".
    void SetUp() override {
        ViewFixture::SetUp();
        // The MACs are given out of order; the view lists them sorted, and name_key is built from
        // the smallest one, "mac:aa:bb:cc:dd:ee:01".
        auto& nas = add_entity(world, 1, 0,
                               {mac("aa:bb:cc:dd:ee:02"), host("nas"), mac("aa:bb:cc:dd:ee:01")});
        nas.display_name = "NAS";
        nas.aliases = {"files"};
        nas.locators = {{ip("fe80::1"), core::AddressScope::LinkLocal, {}},
                        {ip("192.168.1.4"), core::AddressScope::Lan, {}}};
        // Entity 2 is forgotten and entity 3 absorbed into 1. Both are left out of the lists but
        // can still be fetched by id.
        add_entity(world, 2).forgotten = true;
        add_entity(world, 3).absorbed_by = core::EntityId{1};
        add_capability(world, 7, 1, {"mdns:b"});
        add_capability(world, 5, 1, {"mdns:a"});
        add_capability(world, 6, 3, {"mdns:c"});
        world.revision = 12;
        // Both route sets are bound to the same state whose snapshot slot get() publishes to, so
        // the handlers read the world published just before each call.
        add_entity_routes(handlers, state());
        add_capability_routes(handlers, state());
    }

    // Publishes the world and runs the bound GET handler as the server would.
    Response get(const std::string& pattern, std::string id = {}) {
        // A fresh snapshot is published on each call, so any change made to world before the call
        // is what the handler sees.
        state().snapshot_slot->publish(
            std::make_shared<const WorldSnapshot>(WorldSnapshot{world, {}}));
        Request request;
        request.method = "GET";
        // The id parameter is set whenever one is given or the pattern ends in {id}. An empty id
        // therefore still reaches the handler as an empty parameter and is judged "bad id".
        if (!id.empty() || pattern.ends_with("{id}")) request.params = {{"id", std::move(id)}};
        boost::asio::io_context io;
        // handlers.at throws if the method and pattern pair was never registered. io.run drives
        // the coroutine to completion, so get() never waits on an unfinished future.
        auto answer = boost::asio::co_spawn(io, handlers.at({"GET", pattern}).handler(request),
                                            boost::asio::use_future);
        io.run();
        return answer.get();
    }

    HandlerMap handlers;
};

TEST_F(EntityRoutes, EntityViewInKeyOrder) {
    EXPECT_EQ(write_json(entity_json(world.entities.at(core::EntityId{1}))),
              R"({"absorbed_by":null,"aliases":["files"],"display_name":"NAS","forgotten":false,)"
              R"("id":"1","kind":"device","locators":[{"ip":"fe80::1","scope":"linklocal"},)"
              R"({"ip":"192.168.1.4","scope":"lan"}],"macs":["aa:bb:cc:dd:ee:01",)"
              R"("aa:bb:cc:dd:ee:02"],"name_key":"mac:aa:bb:cc:dd:ee:01","presence":"current"})");
    // An entity with no MACs gets an empty macs array and falls back to name_key "entity:<id>",
    // here "entity:9".
    const JsonValue site = entity_json(add_entity(world, 9, 0, {}, core::EntityKind::Site));
    EXPECT_EQ(site["kind"], "site");
    EXPECT_EQ(site["macs"], json::array());
    EXPECT_EQ(site["name_key"], "entity:9");
}

TEST_F(EntityRoutes, ListsLiveEntitiesOnly) {
    // Only entity 1 is listed, because forgotten entity 2 and absorbed entity 3 are filtered out.
    const Response r = get("/api/entities");
    ASSERT_EQ(r.status, 200);
    const json body = json::parse(r.whole_body());
    EXPECT_EQ(body["revision"], 12);
    ASSERT_EQ(body["entities"].size(), 1u);
    EXPECT_EQ(body["entities"][0]["id"], "1");
}

TEST_F(EntityRoutes, OneEntityById) {
    struct Case {
        const char* id;
        int status;
        const char* body;  // the whole body, or the capability ids of a found entity
    };
    // "+1" and "0001" both parse as id 1. The largest value a 128-bit unsigned id can hold parses
    // but is unknown, so it gets 404; one more, or a longer number, overflows and gets 400. A
    // minus sign, a lone "+", trailing letters, an empty id and a leading space are all 400.
    const Case cases[] = {
        {"+1", 200, R"(["5","7"])"},
        {"0001", 200, R"(["5","7"])"},
        {"2", 200, R"([])"},
        {"3", 200, R"(["6"])"},
        {"99", 404, R"({"error":"unknown entity"})"},
        {"340282366920938463463374607431768211455", 404, R"({"error":"unknown entity"})"},
        {"340282366920938463463374607431768211456", 400, R"({"error":"bad id"})"},
        {"1234567890123456789012345678901234567890", 400, R"({"error":"bad id"})"},
        {"-1", 400, R"({"error":"bad id"})"},
        {"+", 400, R"({"error":"bad id"})"},
        {"12a", 400, R"({"error":"bad id"})"},
        {"", 400, R"({"error":"bad id"})"},
        {" 1", 400, R"({"error":"bad id"})"},
    };
    for (const Case& c : cases) {
        const Response r = get("/api/entities/{id}", c.id);
        EXPECT_EQ(r.status, c.status) << c.id;
        // For a found entity only capability_ids is compared, since the rest of the view is
        // covered elsewhere.
        if (c.status == 200) {
            EXPECT_EQ(json::parse(r.body)["capability_ids"], json::parse(c.body)) << c.id;
        } else {
            EXPECT_EQ(r.body, c.body) << c.id;
        }
    }
    // Forgotten and absorbed entities are answered with their state; "capability_ids" sits
    // between "aliases" and "display_name".
    EXPECT_EQ(json::parse(get("/api/entities/{id}", "2").body)["forgotten"], true);
    // absorbed_by is rendered as the absorbing entity's id in string form.
    EXPECT_EQ(json::parse(get("/api/entities/{id}", "3").body)["absorbed_by"], "1");
    EXPECT_TRUE(
        get("/api/entities/{id}", "2")
            .body.starts_with(
                R"({"absorbed_by":null,"aliases":[],"capability_ids":[],"display_name":"")"));
}

TEST_F(EntityRoutes, CapabilitiesRoute) {
    const Response r = get("/api/capabilities");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "application/json");
    const json body = json::parse(r.whole_body());
    EXPECT_EQ(body["revision"], 12);
    // The two remaining capabilities come back sorted by id. Capability 6 still appears under
    // /api/entities/3, as the cases above show.
    ASSERT_EQ(body["capabilities"].size(), 2u);  // the one of absorbed entity 3 is hidden
    EXPECT_EQ(body["capabilities"][0]["id"], "5");
    EXPECT_EQ(body["capabilities"][1]["id"], "7");
}

}  // namespace
