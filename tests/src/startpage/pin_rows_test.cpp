/*
 * Checks how pin rows are read from the projection_pins table: load_pins returns the start-page
 * rows as PinRecords, and next_pin_row reads one row from any prepared statement whose six columns
 * follow the same order. The fixture lets core::Store::open create the database, then keeps its
 * own connection to the same file for inserts and queries.
 */
#include "src/startpage/pin_rows.hpp"

#include <gtest/gtest.h>

#include "core/store/store.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

class PinRowsTest : public ::testing::Test {
  protected:
    PinRowsTest() {
        auto store = core::Store::open(dir_.path() / "karvo.db");
        EXPECT_TRUE(store);
        auto db = core::sqlite::Connection::open((dir_.path() / "karvo.db").string(), 30000);
        EXPECT_TRUE(db);
        db_.emplace(std::move(*db));
    }

    // Builds the insert by concatenation; values must be the six column values after position,
    // already quoted as SQL.
    void insert(int position, std::string_view values) {
        const std::string sql =
            "INSERT INTO projection_pins (projection, position, capability_id, locator, scheme, "
            "last_name, created_at, section) VALUES ('start-page', " +
            std::to_string(position) + ", " + std::string(values) + ")";
        ASSERT_TRUE(db_->exec(sql)) << sql;
    }

    testing::TempDir dir_;
    std::optional<core::sqlite::Connection> db_;
};

TEST_F(PinRowsTest, RowsInPositionOrder) {
    EXPECT_EQ(load_pins(*db_), std::vector<PinRecord>{});
    insert(2, "'7', 'l2', '', 'B', 't2', 'Work'");
    insert(1, "'bookmark:x', 'l1', NULL, 'A', 't1', ''");
    ASSERT_TRUE(
        db_->exec("INSERT INTO projection_pins VALUES ('other', 0, 'z', 'z', NULL, 'z', 'z', '')"));
    const auto pins = load_pins(*db_);
    ASSERT_TRUE(pins) << pins.error();
    // Rows come back by position, not insert order; a NULL scheme becomes nullopt, while an empty
    // string stays empty.
    EXPECT_EQ(*pins, (std::vector<PinRecord>{{"bookmark:x", "l1", std::nullopt, "A", "t1", ""},
                                             {"7", "l2", "", "B", "t2", "Work"}}));
}

TEST_F(PinRowsTest, OneBadRowFailsTheWholeLoad) {
    // The table's TEXT affinity turns stored numbers into text, so blobs and bytes that are
    // not UTF-8 are what can reach it.
    const char* bad_rows[] = {
        "X'6869', 'l', 'http', 'A', 't', ''",
        "'1', CAST(X'FF' AS TEXT), 'http', 'A', 't', ''",
        "'1', 'l', CAST(X'C3' AS TEXT), 'A', 't', ''",
        "'1', 'l', 'http', 'A', 't', X'00'",
    };
    // Each case pairs a good row with one bad one, and the load still fails as a whole, with a
    // message.
    for (const char* row : bad_rows) {
        ASSERT_TRUE(db_->exec("DELETE FROM projection_pins"));
        insert(0, "'0', 'l', 'http', 'A', 't', ''");
        insert(1, row);
        const auto pins = load_pins(*db_);
        EXPECT_FALSE(pins) << row;
        if (!pins) {
            EXPECT_FALSE(pins.error().empty());
        }
    }
}

TEST_F(PinRowsTest, RowStepRefusesNullsAndNumbersOutsideTheScheme) {
    // NULL is refused outside the scheme column, and integers and reals are refused in any column.
    const char* rows[] = {
        "SELECT 'c', 'l', 'http', 'n', 't', NULL",
        "SELECT 'c', 'l', 'http', 'n', 5, ''",
        "SELECT 'c', 'l', 2.5, 'n', 't', ''",
        "SELECT NULL, 'l', 'http', 'n', 't', ''",
    };
    for (const char* sql : rows) {
        auto statement = db_->prepare(sql);
        ASSERT_TRUE(statement) << sql;
        std::optional<core::sqlite::Error> error;
        EXPECT_FALSE(next_pin_row(*statement, error)) << sql;
        EXPECT_TRUE(error) << sql;
    }
    auto fine = db_->prepare("SELECT 'c', 'l', NULL, 'n', 't', ''");
    ASSERT_TRUE(fine);
    std::optional<core::sqlite::Error> error;
    const auto pin = next_pin_row(*fine, error);
    ASSERT_TRUE(pin);
    EXPECT_FALSE(pin->scheme);
    // After the last row the result is empty with no error, which tells the end apart from a
    // failure.
    EXPECT_FALSE(next_pin_row(*fine, error));
    EXPECT_FALSE(error);
}

}  // namespace
}  // namespace karvo
