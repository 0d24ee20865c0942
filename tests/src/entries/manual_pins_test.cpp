/*
 * Tests the manual pin store against an in-memory SQLite database whose `manual_pins` table is
 * created in `SetUp`. It covers allocating random pins, the retry limit on collisions, passing
 * store errors through, idempotent retirement, and filtering start-page pins of retired entries.
 */
#include "src/entries/manual_pins.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace karvo {
namespace {

namespace sqlite = core::sqlite;

class ManualPins : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = sqlite::Connection::open(":memory:", 1000);
        ASSERT_TRUE(opened);
        db.emplace(std::move(*opened));
        ASSERT_TRUE(
            db->exec("CREATE TABLE manual_pins (pin TEXT PRIMARY KEY, kind TEXT NOT NULL, "
                     "allocated_at TEXT NOT NULL, retired_at TEXT)"));
    }
    // Expects that the row exists; returns `nullopt` while the pin is live and the retirement
    // stamp once it is retired.
    std::optional<std::string> retired_at(const std::string& pin) {
        auto stmt = db->prepare("SELECT retired_at FROM manual_pins WHERE pin = ?1");
        EXPECT_TRUE(stmt && stmt->bind_all(pin) && *stmt->step());
        return *stmt->optional_text(0);
    }
    std::optional<sqlite::Connection> db;
};

// A pin is a lower-case version-4 UUID with a variant nibble of 8 to b. Whether it is live depends
// on its kind as well: the same pin is not a live host pin. `allocated_at` is a UTC timestamp to
// the second, ending in `Z`.
TEST_F(ManualPins, AllocatesLiveLowerCaseVersionFourPins) {
    auto pin = allocate_manual_pin(*db, kCapabilityPin);
    ASSERT_TRUE(pin) << pin.error();
    EXPECT_TRUE(
        std::regex_match(*pin, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}")));
    EXPECT_FALSE(retired_at(*pin));
    EXPECT_EQ(is_live_manual_pin(*db, *pin, kCapabilityPin), true);
    EXPECT_EQ(is_live_manual_pin(*db, *pin, kHostPin), false);
    auto stmt = db->prepare("SELECT kind, allocated_at FROM manual_pins");
    ASSERT_TRUE(stmt && *stmt->step());
    EXPECT_EQ(*stmt->text(0), "capability");
    EXPECT_TRUE(std::regex_match(*stmt->text(1), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
}

// The draw function is injected. Once `taken` is stored, eight draws that all return it fail with
// `"pin 分配失败"`. Seven collisions followed by a free pin succeed, so the eighth draw is the last
// one tried.
TEST_F(ManualPins, EightCollisionsInARowFail) {
    const std::string taken = "11111111-1111-4111-8111-111111111111";
    ASSERT_TRUE(allocate_manual_pin(
        *db, kHostPin, [&] { return std::expected<std::string, std::string>(taken); }));
    int draws = 0;
    auto again = allocate_manual_pin(*db, kHostPin, [&] {
        ++draws;
        return std::expected<std::string, std::string>(taken);
    });
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "pin 分配失败");
    EXPECT_EQ(draws, 8);

    // A collision followed by a free pin succeeds.
    draws = 0;
    auto later = allocate_manual_pin(*db, kHostPin, [&] {
        return std::expected<std::string, std::string>(
            draws++ < 7 ? taken : "22222222-2222-4222-8222-222222222222");
    });
    EXPECT_EQ(later, "22222222-2222-4222-8222-222222222222");
}

// With the table gone, the error passed back still mentions `manual_pins`, so the SQLite error
// text reaches the caller.
TEST_F(ManualPins, StoreFailureIsTheStoresText) {
    ASSERT_TRUE(db->exec("DROP TABLE manual_pins"));
    auto pin = allocate_manual_pin(*db, kCapabilityPin);
    ASSERT_FALSE(pin);
    EXPECT_NE(pin.error().find("manual_pins"), std::string::npos) << pin.error();
}

// Retiring again keeps the first `retired_at` stamp, and an unknown pin is accepted without error.
// `drop_retired_manual_pins` removes only `"manual:"` locators whose pin is retired. Unknown
// manual pins and other locators are kept in their original order.
TEST_F(ManualPins, RetirementDropsOnlyStartPagePinsOfRetiredEntries) {
    const std::string live = *allocate_manual_pin(*db, kCapabilityPin);
    const std::string gone = *allocate_manual_pin(*db, kCapabilityPin);
    ASSERT_TRUE(retire_manual_pin_row(*db, gone));
    const auto stamped = retired_at(gone);
    ASSERT_TRUE(stamped);
    // Retiring again, or an unknown pin, changes nothing.
    ASSERT_TRUE(retire_manual_pin_row(*db, gone));
    ASSERT_TRUE(retire_manual_pin_row(*db, "unknown"));
    EXPECT_EQ(retired_at(gone), stamped);
    EXPECT_EQ(is_live_manual_pin(*db, gone, kCapabilityPin), false);

    const auto pin = [](std::string locator) {
        return PinRecord{"c", std::move(locator), std::nullopt, "n", "t", ""};
    };
    std::vector<PinRecord> board = {pin("bookmark:1"), pin("manual:" + gone), pin("manual:" + live),
                                    pin("manual:unknown"), pin("cap:5")};
    const auto kept = drop_retired_manual_pins(*db, board);
    ASSERT_EQ(kept.size(), 4U);
    EXPECT_EQ(kept[0].locator, "bookmark:1");
    EXPECT_EQ(kept[1].locator, "manual:" + live);
    EXPECT_EQ(kept[2].locator, "manual:unknown");
    EXPECT_EQ(kept[3].locator, "cap:5");
}

}  // namespace
}  // namespace karvo
