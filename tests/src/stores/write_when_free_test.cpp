#include "src/stores/write_when_free.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <functional>
#include <future>
#include <thread>

#include "tests/support/eventually.hpp"
#include "tests/support/temp_dir.hpp"

using namespace karvo;

namespace {

using Written = std::expected<int, std::string>;

Written insert_one(core::sqlite::Connection& db) {
    if (auto done = db.exec("INSERT INTO t VALUES (1)"); !done) {
        return std::unexpected(done.error().message);
    }
    return 1;
}

class WriteWhenFree : public ::testing::Test {
  protected:
    void SetUp() override {
        auto db = open_app_connection(database_path(dir.path()));
        ASSERT_TRUE(db);
        ASSERT_TRUE(set_wal_journal(*db));
        ASSERT_TRUE(db->exec("CREATE TABLE t (x INTEGER)"));
        store = std::make_shared<LockedConnection>(std::move(*db));
        auto other_db = open_app_connection(database_path(dir.path()));
        ASSERT_TRUE(other_db);
        other.emplace(std::move(*other_db));
    }

    // Runs the write on a thread of its own and gives it back once the first try is over
    // (a handler posted after the start runs only then); the test goes on beside it.
    std::future<Written> start(std::function<Written(core::sqlite::Connection&)> write,
                               int timeout_ms) {
        auto done = boost::asio::co_spawn(io, write_when_free(*store, std::move(write), timeout_ms),
                                          boost::asio::use_future);
        std::promise<void> tried;
        boost::asio::post(io, [&] { tried.set_value(); });
        runner = std::thread([this] { io.run(); });
        tried.get_future().wait();
        return done;
    }

    std::int64_t rows() {
        auto stmt = other->prepare("SELECT count(*) FROM t");
        EXPECT_TRUE(stmt && stmt->step());
        return stmt->integer(0).value_or(-1);
    }

    // The one-row insert, counting its calls.
    std::function<Written(core::sqlite::Connection&)> counted_insert() {
        return [this](core::sqlite::Connection& db) {
            ++calls;
            return insert_one(db);
        };
    }

    void TearDown() override {
        if (runner.joinable()) runner.join();
    }

    karvo::testing::TempDir dir;
    SharedConnection store;
    // Another writer on the same file, as the world store is.
    std::optional<core::sqlite::Connection> other;
    boost::asio::io_context io;
    std::thread runner;
    std::atomic<int> calls{0};
};

TEST_F(WriteWhenFree, WaitsWithTheStoreFreeAndWritesOnceTheDatabaseIs) {
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
    auto done = start(counted_insert(), kAppStoreBusyTimeoutMs);
    // While the other connection writes, readers of the store still get its lock (between
    // two tries at once, or after one).
    ASSERT_TRUE(karvo::testing::eventually([&] {
        std::unique_lock lock(store->lock, std::try_to_lock);
        return lock.owns_lock();
    }));
    EXPECT_NE(done.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    EXPECT_EQ(calls.load(), 0);

    ASSERT_TRUE(other->exec("COMMIT"));
    const Written got = done.get();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, 1);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(rows(), 1);
}

TEST_F(WriteWhenFree, GivesUpWhenBusyTooLongAndRollsBackAFailedWrite) {
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
    auto busy = start(counted_insert(), 50);
    const Written gave_up = busy.get();
    ASSERT_FALSE(gave_up);
    EXPECT_NE(gave_up.error().find("locked"), std::string::npos) << gave_up.error();
    EXPECT_EQ(calls.load(), 0);
    ASSERT_TRUE(other->exec("COMMIT"));
    runner.join();

    io.restart();
    auto failed = start(
        [](core::sqlite::Connection& db) -> Written {
            if (auto row = insert_one(db); !row) return row;
            return std::unexpected("refused");
        },
        kAppStoreBusyTimeoutMs);
    const Written got = failed.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "refused");
    EXPECT_EQ(rows(), 0);
    // The connection is out of the transaction: the next write goes through.
    runner.join();
    io.restart();
    EXPECT_TRUE(start(insert_one, kAppStoreBusyTimeoutMs).get());
    EXPECT_EQ(rows(), 1);
}

TEST_F(WriteWhenFree, TheBlockingFormAlsoLetsTheStoreGoWhileTheDatabaseIsBusy) {
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
    std::promise<Written> result;
    auto done = result.get_future();
    runner = std::thread([&] {
        result.set_value(
            write_when_free_blocking(*store, counted_insert(), kAppStoreBusyTimeoutMs));
    });
    // Past the first try; a form that held the lock while waiting would hold it for 30 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(karvo::testing::eventually([&] {
        std::unique_lock lock(store->lock, std::try_to_lock);
        return lock.owns_lock();
    }));
    EXPECT_EQ(calls.load(), 0);

    ASSERT_TRUE(other->exec("COMMIT"));
    const Written got = done.get();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(rows(), 1);

    runner.join();
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
    const Written gave_up = write_when_free_blocking(*store, counted_insert(), 50);
    ASSERT_FALSE(gave_up);
    EXPECT_NE(gave_up.error().find("locked"), std::string::npos) << gave_up.error();
    ASSERT_TRUE(other->exec("COMMIT"));
}

}  // namespace
