/*
 * Checks the SQLite-backed icon store and the in-memory IconAssignments lookup. The fixture opens
 * core::Store on a fresh file in a temporary directory, then keeps a separate sqlite connection to
 * that file for insert_icon, assign_icon and the loaders. The later tests need no database: they
 * fill IconAssignments maps by hand and check lookup order and the JSON fields written for a
 * capability.
 */
#include "src/icons/icon_store.hpp"

#include <gtest/gtest.h>

#include "core/store/store.hpp"
#include "src/icons/icon_assignments.hpp"
#include "src/icons/icon_locators.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

class IconStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(core::Store::open(dir.path() / "karvo.db"));
        auto opened = core::sqlite::Connection::open((dir.path() / "karvo.db").string(), 30000);
        ASSERT_TRUE(opened);
        db.emplace(std::move(*opened));
    }
    // Every row targets a capability; the remaining fields are id, locator, hash and origin, in
    // that order.
    IconAssignment row(std::string id, std::string locator, std::string hash, std::string origin) {
        return IconAssignment{"capability", std::move(id), std::move(locator), std::move(hash),
                              std::move(origin)};
    }
    // Reads every assignment row back from the database.
    std::vector<IconAssignment> rows() { return load_icon_assignments(*db).value(); }

    testing::TempDir dir;
    std::optional<core::sqlite::Connection> db;
};

TEST_F(IconStoreTest, TheFirstInsertionFixesTrust) {
    const ImageInfo info{"image/png", 16, 16};
    // The same bytes inserted twice give the same id, and the second insertion's upload origin
    // does not replace the trust recorded by the first.
    const auto first = insert_icon(*db, "bytes", info, std::string("http://a/i.png"), "unverified");
    const auto second = insert_icon(*db, "bytes", info, std::nullopt, "upload");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(icon_origin_trust(*db, *first).value(), "unverified");
    const auto stored = stored_icon(*db, *first).value();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->mime, "image/png");
    EXPECT_EQ(stored->bytes, "bytes");
    // An id that was never stored gives an empty result, not an error.
    EXPECT_FALSE(stored_icon(*db, std::string(64, '0')).value());
}

TEST_F(IconStoreTest, AssignKeepsAnUploadByIdOrLocator) {
    ASSERT_TRUE(assign_icon(*db, row("1", "loc-a", "h1", "upload"), false));
    // With the final argument true, an existing upload row matched by target id (1) or by locator
    // (loc-a) blocks the write. The call returns false and h1 stays in place.
    EXPECT_EQ(assign_icon(*db, row("1", "loc-b", "h2", "auto"), true), false);
    EXPECT_EQ(assign_icon(*db, row("9", "loc-a", "h2", "auto"), true), false);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].hash, "h1");
    // An automatic row is replaced; rows found by id and by locator both go.
    ASSERT_TRUE(assign_icon(*db, row("2", "old", "h3", "auto"), false));
    ASSERT_TRUE(assign_icon(*db, row("7", "loc-2", "h4", "unverified"), false));
    // Row 2 is matched by id and row 7 by locator. Both go and a single h5 row takes their place,
    // so an unverified row does not block a write the way an upload does.
    EXPECT_EQ(assign_icon(*db, row("2", "loc-2", "h5", "auto"), true), true);
    std::size_t of_two = 0;
    for (const auto& r : rows()) {
        if (r.target_id == "2" || r.target_locator == "loc-2") {
            ++of_two;
            EXPECT_EQ(r.hash, "h5");
        }
    }
    EXPECT_EQ(of_two, 1u);
    // Clearing by id 1 removes the upload even though the locator matches nothing, which leaves
    // only the h5 row.
    ASSERT_TRUE(clear_icon_assignment(*db, "capability", "1", "nothing"));
    EXPECT_EQ(rows().size(), 1u);
}

TEST(IconAssignmentsTest, IdWinsThenLocator) {
    IconAssignments icons;
    icons.by_id[{"entity", "1"}] = {"by-id", "auto"};
    icons.by_locator[{"entity", "mac:x"}] = {"by-locator", "auto"};
    // A by_id entry beats a by_locator entry of the same kind. The locator is used only when the
    // id has no entry, and a different kind finds neither.
    EXPECT_EQ(icons.get("entity", "1", "mac:x")->hash, "by-id");
    EXPECT_EQ(icons.get("entity", "2", "mac:x")->hash, "by-locator");
    EXPECT_FALSE(icons.get("capability", "1", "mac:x"));
}

TEST(IconAssignmentsTest, IconFields) {
    core::World world;
    core::Entity entity;
    entity.id = core::EntityId{1};
    entity.identity_keys = {{core::KeyClass::Mac, "aa:bb:cc:dd:ee:ff"}};
    world.entities[entity.id] = entity;
    core::Capability capability;
    capability.id = core::CapabilityId{5};
    capability.entity_id = entity.id;
    capability.natural_key = "http:80";
    world.capabilities[capability.id] = capability;

    // Writes only the three icon fields for the capability and returns them as JSON text.
    const auto fields = [&](const IconAssignments& icons) {
        JsonValue object = JsonValue::object();
        write_icon_fields(object, icons, world, capability);
        return object.dump();
    };
    IconAssignments icons;
    EXPECT_EQ(fields(icons), R"({"icon":null,"icon_origin":null,"icon_pending":null})");
    icons.by_locator[{"entity", "mac:aa:bb:cc:dd:ee:ff"}] = {"ent", "auto"};
    // An entity's automatic icon, found through its mac locator, is shown for the capability but
    // sets no icon_origin.
    EXPECT_EQ(fields(icons), R"({"icon":"ent","icon_origin":null,"icon_pending":null})");
    icons.by_id[{"capability", "5"}] = {"own", "unverified"};
    // The capability's own unverified icon becomes pending, while the entity's icon stays shown
    // and the origin reports unverified.
    EXPECT_EQ(fields(icons), R"({"icon":"ent","icon_origin":"unverified","icon_pending":"own"})");
    icons.by_locator.clear();
    // Without the entity icon nothing is shown, yet the unverified icon stays pending.
    EXPECT_EQ(fields(icons), R"({"icon":null,"icon_origin":"unverified","icon_pending":"own"})");
    icons.by_id[{"capability", "5"}] = {"own", "upload"};
    // An upload is shown directly, and nothing is left pending.
    EXPECT_EQ(fields(icons), R"({"icon":"own","icon_origin":"upload","icon_pending":null})");
    // An entity's unverified icon is never shown.
    icons.by_id[{"entity", "1"}] = {"ent", "unverified"};
    EXPECT_EQ(entity_icon(icons, entity), std::nullopt);
}

}  // namespace
}  // namespace karvo
