/*
 * Checks list_candidates directly on a freshly created app database. Gone rows are skipped and the
 * rest come back by address, then port. accepted_observation_id maps NULL to nullopt and keeps an
 * empty string as empty, and a missing table makes the query fail.
 */
#include "src/candidates/candidate_rows.hpp"

#include <gtest/gtest.h>

#include "core/store/store.hpp"
#include "src/stores/app_connection.hpp"
#include "tests/support/temp_dir.hpp"

using namespace karvo;

namespace {

TEST(ListCandidates, SkipsGoneRowsInAddressOrder) {
    const karvo::testing::TempDir dir;
    // Opening core::Store first prepares the database at this path; the app connection then opens
    // the same file.
    ASSERT_TRUE(core::Store::open(database_path(dir.path())));
    auto db = open_app_connection(database_path(dir.path()));
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(
        "INSERT INTO candidates (address, port, scheme, path, first_seen_at, last_seen_at, "
        "last_checked_at, status, accepted_observation_id) VALUES "
        "('10.0.0.9', 80, 'http', '/', '', '', '', 'new', NULL), "
        "('10.0.0.1', 443, 'https', '/', '', '', '', 'accepted', '42'), "
        "('10.0.0.1', 80, 'http', '/', '', '', '', 'gone', NULL), "
        "('10.0.0.1', 22, 'ssh', '/', '', '', '', 'ignored', '')"));
    const auto rows = list_candidates(*db);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0].status, "ignored");
    EXPECT_EQ((*rows)[0].accepted_observation_id, "");
    EXPECT_EQ((*rows)[1].status, "accepted");
    EXPECT_EQ((*rows)[1].accepted_observation_id, "42");
    EXPECT_EQ((*rows)[2].accepted_observation_id, std::nullopt);

    ASSERT_TRUE(db->exec("DROP TABLE candidates"));
    EXPECT_FALSE(list_candidates(*db));
}

}  // namespace
