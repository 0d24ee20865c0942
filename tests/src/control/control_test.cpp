/*
 * Checks which control adapter a world capability gets and whether a stored block stops control.
 * The adapter cases add capabilities to one shared World from identity lists. The block case keeps
 * an in-memory SQLite table on the ControlShared connection and edits it between calls, so each
 * expectation depends on the rows inserted or dropped before it.
 */
#include <gtest/gtest.h>

#include "src/control/control_access.hpp"
#include "src/control/control_adapter.hpp"
#include "tests/core/world/world_builders.hpp"

using namespace karvo;
using namespace karvo::core::test;

namespace {

TEST(PickControlAdapter, MediaRenderersOnly) {
    struct Case {
        std::vector<std::string> identities;
        std::optional<ControlAdapter> want;
    };
    // Per these cases an identity needs the exact prefix upnp-device: and a lower-case
    // :mediarenderer: segment with a colon on each side. One matching identity among several is
    // enough.
    const Case cases[] = {
        {{"upnp-device:urn:schemas-upnp-org:device:mediarenderer:1"}, ControlAdapter::UpnpAv},
        {{"mdns:tv", "upnp-device:x:mediarenderer:"}, ControlAdapter::UpnpAv},
        {{"upnp-device:urn:schemas-upnp-org:device:mediaserver:1"}, std::nullopt},
        {{"upnp-device:mediarenderer"}, std::nullopt},
        {{"upnp:urn:schemas-upnp-org:device:mediarenderer:1"}, std::nullopt},
        {{"upnp-device:urn:x:MediaRenderer:1"}, std::nullopt},
        {{"ipp:printer"}, std::nullopt},
    };
    core::World world;
    for (const Case& c : cases) {
        const auto& capability = add_capability(world, 2, 1, c.identities);
        // The last identity labels a failing case.
        EXPECT_EQ(pick_control_adapter(world, capability), c.want) << c.identities.back();
    }
    EXPECT_EQ(control_adapter_text(ControlAdapter::UpnpAv), "upnp-av");
    EXPECT_EQ(control_adapter_text(ControlAdapter::Onvif), "onvif");
}

TEST(ControlBlocked, BlocksAndFailures) {
    auto opened = core::sqlite::Connection::open(":memory:", 1000);
    ASSERT_TRUE(opened);
    ControlShared control;
    control.control_db = std::make_shared<LockedConnection>(std::move(*opened));
    auto& db = control.control_db->connection;
    ASSERT_TRUE(
        db.exec("CREATE TABLE control_blocks (key TEXT PRIMARY KEY, adapter TEXT NOT "
                "NULL, blocked_at TEXT NOT NULL, blocked_by TEXT NOT NULL)"));
    core::World world;
    const auto& entity = add_entity(world, 1, 0, {mac("aa:bb:cc:dd:ee:01")});
    const auto& capability = add_capability(world, 2, 1, {"upnp-device:x:mediarenderer:1"});

    EXPECT_FALSE(control_blocked(control, entity, capability, ControlAdapter::UpnpAv));
    ASSERT_TRUE(
        db.exec("INSERT INTO control_blocks VALUES "
                "('mac:aa:bb:cc:dd:ee:01|upnp-device:x:mediarenderer:1', 'ipp', '', '')"));
    EXPECT_FALSE(control_blocked(control, entity, capability, ControlAdapter::UpnpAv));
    EXPECT_TRUE(control_blocked(control, entity, capability, ControlAdapter::Ipp));
    // A look-up that cannot run never opens control.
    ASSERT_TRUE(db.exec("DROP TABLE control_blocks"));
    EXPECT_TRUE(control_blocked(control, entity, capability, ControlAdapter::UpnpAv));
}

}  // namespace
