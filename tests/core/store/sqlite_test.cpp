/*
 * Exercises the sqlite wrapper against a real file in a temporary directory. Each fixture test
 * opens a Connection and creates table t with one column per storage class. The tests then check
 * four things: bound values come back with their storage class, reading a column as another class
 * fails with SQLITE_MISMATCH, library errors keep their code and message, and Transaction guards
 * commit or roll back. select_all and count are read helpers that rely on SetUp having run first.
 */
#include "core/store/sqlite.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "tests/core/store/temp_dir.hpp"

namespace karvo::core::sqlite {
namespace {

class SqliteTest : public ::testing::Test {
  protected:
    // A fatal ASSERT here returns from SetUp, and gtest then skips the test body, so no test runs
    // with db_ still empty.
    void SetUp() override {
        auto opened = Connection::open((dir_ / "t.db").string(), 0);
        ASSERT_TRUE(opened) << opened.error().message;
        // The optional lets the fixture hold a Connection that only exists once the fallible open
        // has succeeded.
        db_.emplace(std::move(*opened));
        ASSERT_TRUE(db_->exec("CREATE TABLE t (k TEXT PRIMARY KEY, i INTEGER, b BLOB, r REAL)"));
    }
    // Rows come back in rowid order, so tests can step through them in the order they were
    // inserted. EXPECT is used because a helper that returns a value cannot use ASSERT.
    Statement select_all() {
        auto stmt = db_->prepare("SELECT k, i, b, r FROM t ORDER BY rowid");
        EXPECT_TRUE(stmt) << stmt.error().message;
        return std::move(*stmt);
    }
    // Returns -1 when the count cannot be read, a value no real count can equal, so a failed read
    // shows up as a mismatch.
    std::int64_t count() {
        auto stmt = db_->prepare("SELECT count(*) FROM t");
        EXPECT_TRUE(stmt && stmt->step().value_or(false));
        return stmt->integer(0).value_or(-1);
    }

    // Declared before db_, so it is destroyed after it: the connection closes before the directory
    // and its file are removed.
    testing::TempDir dir_;
    std::optional<Connection> db_;
};

TEST_F(SqliteTest, BoundValuesReadBackWithTheirStorageClass) {
    const std::array<unsigned char, 3> bytes{0, 1, 255};
    auto insert = db_->prepare("INSERT INTO t (k, i, b) VALUES (?1, ?2, ?3)");
    ASSERT_TRUE(insert);
    // An empty text stays text (not NULL); an empty blob stays a blob.
    ASSERT_TRUE(insert->execute(std::string_view{}, std::optional<std::int64_t>{}, Blob{}));
    // 4294967295 is above the 32-bit signed range, and reading it back unchanged shows it is bound
    // as a 64-bit integer rather than wrapping.
    ASSERT_TRUE(insert->execute("a", 4294967295u, Blob{bytes}));
    // std::nullopt binds NULL into b, and a multi-byte UTF-8 text round-trips unchanged.
    ASSERT_TRUE(insert->execute(std::string("中"), std::optional<std::int64_t>(-7), std::nullopt));

    auto rows = select_all();
    ASSERT_TRUE(rows.step().value());
    EXPECT_EQ(rows.text(0).value(), "");
    EXPECT_EQ(rows.optional_integer(1).value(), std::nullopt);
    EXPECT_TRUE(rows.blob(2).value().empty());

    ASSERT_TRUE(rows.step().value());
    EXPECT_EQ(rows.optional_text(0).value(), "a");
    EXPECT_EQ(rows.integer(1).value(), 4294967295);
    EXPECT_EQ(rows.blob(2).value(), std::vector<unsigned char>(bytes.begin(), bytes.end()));

    ASSERT_TRUE(rows.step().value());
    EXPECT_EQ(rows.text(0).value(), "中");
    EXPECT_EQ(rows.optional_integer(1).value(), -7);
    // After the third row, step reports the end with false rather than an error.
    ASSERT_FALSE(rows.step().value());
}

TEST_F(SqliteTest, ReadingAnotherStorageClassIsATypeError) {
    ASSERT_TRUE(
        db_->execute("INSERT INTO t (k, i, b, r) VALUES (?1, ?2, ?3, 1.5)", "x", 3, std::nullopt));
    auto rows = select_all();
    ASSERT_TRUE(rows.step().value());
    // Turns a result into its error, or nullopt when the read succeeded, so every case is
    // evaluated before the loop checks it.
    const auto error = [](const auto& r) { return r ? std::nullopt : std::optional(r.error()); };
    struct Case {
        std::optional<Error> error;
        const char* what;
    };
    // The row is ('x', 3, NULL, 1.5). Each case reads a column as a class it does not hold.
    // optional_text still rejects a real, so the optional readers relax only NULL.
    const Case cases[] = {
        {error(rows.integer(0)), "integer of text"},    {error(rows.text(1)), "text of integer"},
        {error(rows.text(2)), "text of NULL"},          {error(rows.integer(2)), "integer of NULL"},
        {error(rows.optional_text(3)), "text of real"}, {error(rows.blob(0)), "blob of text"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.error) << c.what;
        EXPECT_EQ(c.error->code, SQLITE_MISMATCH) << c.what;
    }
    // The message names the column index, the column name and both storage classes.
    EXPECT_EQ(rows.text(1).error().message, "column 1 (i) holds integer where text was expected");
}

TEST_F(SqliteTest, LibraryErrorsCarryCodeAndMessage) {
    auto bad = db_->prepare("SELECT * FROM missing");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "no such table: missing");

    ASSERT_TRUE(db_->execute("INSERT INTO t (k) VALUES (?1)", "dup"));
    auto dup = db_->execute("INSERT INTO t (k) VALUES (?1)", "dup");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().code, SQLITE_CONSTRAINT);
    EXPECT_EQ(dup.error().message, "UNIQUE constraint failed: t.k");

    // UINT64_MAX does not fit a signed 64-bit integer, so binding is refused with SQLITE_RANGE
    // before any row is written, and the count stays at the single 'dup' row.
    auto wide = db_->execute("INSERT INTO t (k, i) VALUES ('w', ?1)", UINT64_MAX);
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error().code, SQLITE_RANGE);
    EXPECT_EQ(count(), 1);

    // A statement of only whitespace prepares to nothing and is reported as a failure.
    EXPECT_FALSE(db_->prepare("  "));
}

TEST_F(SqliteTest, TransactionCommitsOrRollsBackWhenDropped) {
    {
        // This guard is dropped without commit, so its destructor rolls back and 'gone' is not
        // kept.
        auto tx = Transaction::begin(*db_, TransactionMode::Immediate);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(db_->execute("INSERT INTO t (k) VALUES ('gone')"));
        EXPECT_TRUE(db_->in_transaction());
    }
    EXPECT_FALSE(db_->in_transaction());
    EXPECT_EQ(count(), 0);

    {
        auto tx = Transaction::begin(*db_, TransactionMode::Deferred);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(db_->execute("INSERT INTO t (k) VALUES ('kept')"));
        auto moved = std::move(*tx);  // the guard moves with its duty
        // The count of 1 afterwards shows that the moved-from guard, dropped at the same scope
        // end, does not undo this commit.
        ASSERT_TRUE(moved.commit());
    }
    EXPECT_EQ(count(), 1);

    // A nested begin is the library's error and leaves the outer transaction alone.
    auto outer = Transaction::begin(*db_, TransactionMode::Deferred);
    ASSERT_TRUE(outer);
    EXPECT_FALSE(Transaction::begin(*db_, TransactionMode::Deferred));
    EXPECT_TRUE(db_->in_transaction());
}

TEST_F(SqliteTest, FailedCommitRollsBack) {
    // The child foreign key is deferred, so the missing parent row is only detected at COMMIT, and
    // that makes commit itself the failing call.
    ASSERT_TRUE(db_->exec(
        "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
        "CREATE TABLE child (p INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED);"
        "PRAGMA foreign_keys = ON;"));
    auto tx = Transaction::begin(*db_, TransactionMode::Deferred);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db_->execute("INSERT INTO child (p) VALUES (1)"));
    ASSERT_TRUE(db_->execute("INSERT INTO t (k) VALUES ('x')"));
    auto committed = tx->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().code, SQLITE_CONSTRAINT);
    // A failed commit leaves no open transaction, and neither insert survives, not even the
    // unrelated row in t.
    EXPECT_FALSE(db_->in_transaction());
    EXPECT_EQ(count(), 0);
}

TEST(SqliteOpen, UnopenableFileIsAnError) {
    testing::TempDir dir;
    // The parent directories do not exist and open does not create them, so it fails with
    // SQLITE_CANTOPEN.
    auto opened = Connection::open((dir / "no" / "such" / "t.db").string(), 0);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, SQLITE_CANTOPEN);
}

}  // namespace
}  // namespace karvo::core::sqlite
