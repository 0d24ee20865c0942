/*
 * Tests the background candidate task: first the backoff and sweep-address helpers, then whole
 * runs of run_candidate_task against loopback hosts. TaskRun stands in for the world actor with a
 * coroutine that answers Snapshot with a copy of the test's world and counts Refresh messages. It
 * runs the task on two threads and polls the candidate database under its lock until a condition
 * holds. finish stops the io_context and joins the threads.
 */
#include "src/candidates/candidate_task.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

#include "src/actor/world_snapshot.hpp"
#include "src/candidates/candidate_rows.hpp"
#include "src/candidates/candidate_settings_store.hpp"
#include "tests/core/world/world_builders.hpp"
#include "tests/src/candidates/candidate_test_db.hpp"
#include "tests/src/candidates/fake_tcp_host.hpp"

using namespace karvo;

namespace {

// A fixed instant so backoff deadlines compare exactly.
const core::Timestamp kTaskNow = core::Timestamp::from_seconds(1'800'000'000);

// Builds a routing row from a dotted-quad destination and mask, each converted through route_word.
core::RouteRow task_route(const char* iface, const char* dest, const char* mask) {
    return {iface, core::route_word(*core::parse_ipv4(dest)),
            core::route_word(*core::parse_ipv4(mask))};
}

// Each failure doubles the wait from 30 minutes; the next step after 960 would be 1920, which
// exceeds 1440 minutes, so the wait stays capped at one day. The counter then saturates at
// UINT32_MAX instead of wrapping, and the wait stays one day.
TEST(CandidateTask, BackoffDoublesUpToADay) {
    BackoffMap backoff;
    const BackoffKey key{core::IpAddr::v4({10, 0, 0, 2}), 80};
    const std::int64_t expected[] = {30,   60,   120,  240,  480,  960,
                                     1440, 1440, 1440, 1440, 1440, 1440};
    for (const std::int64_t minutes : expected) {
        note_probe_failure(backoff, key, kTaskNow);
        EXPECT_EQ(backoff[key].retry_after, kTaskNow.plus_seconds(minutes * 60));
    }
    EXPECT_EQ(backoff[key].failures, 12U);
    backoff[key].failures = UINT32_MAX;
    note_probe_failure(backoff, key, kTaskNow);
    EXPECT_EQ(backoff[key].failures, UINT32_MAX);
    EXPECT_EQ(backoff[key].retry_after, kTaskNow.plus_seconds(1440 * 60));
}

TEST(CandidateTask, SweepAddresses) {
    const std::vector<boost::asio::ip::address> own = {
        boost::asio::ip::make_address("192.168.1.10")};
    const std::vector<core::RouteRow> routes = {task_route("eth0", "192.168.1.0", "255.255.255.0")};
    const std::vector<std::string> list = {"192.168.1.0/24", "192.168.1.0/25", "10.3.0.0/30",
                                           "10.4.0.0/31", "10.0.0.0/8"};
    const auto networks = listed_networks(routes, own, false, list);
    const SweepAddresses all = sweep_addresses(networks, std::nullopt, own, false);
    EXPECT_EQ(all.local.size(), 253U);  // 254 less the host's own
    ASSERT_EQ(all.routed.size(), 2U);
    EXPECT_EQ(core::ip_text(all.routed[0]), "10.3.0.1");
    EXPECT_EQ(core::ip_text(all.routed[1]), "10.3.0.2");

    // An explicit list restricts the sweep to those networks; the local network is absent, so
    // local is empty, and an empty list yields nothing routed.
    const SweepAddresses some = sweep_addresses(
        networks, std::vector<std::string>{"10.3.0.0/30", "10.4.0.0/31"}, own, false);
    EXPECT_TRUE(some.local.empty());
    EXPECT_EQ(some.routed.size(), 2U);
    EXPECT_TRUE(sweep_addresses(networks, std::vector<std::string>{}, own, false).routed.empty());
}

// The task against a world actor stand-in on loopback.
class TaskRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // The database moves into the shared state and the emptied optional is reset.
        candidates = std::make_shared<CandidatesState>(std::move(*db.db));
        db.db.reset();
    }
    void TearDown() override { finish(); }

    // Stops the task and the fake hosts' loops; the hosts may go after this.
    void finish() {
        // Stopping the io_context makes run() return on both threads so the joins finish.
        io.stop();
        for (auto& thread : threads) thread.join();
        threads.clear();
    }

    // Stores the settings JSON under the single 'settings' key, replacing any earlier document.
    void settings(const std::string& document) {
        std::scoped_lock lock(candidates->lock);
        ASSERT_TRUE(candidates->connection.execute(
            "INSERT OR REPLACE INTO candidate_settings (key, value) VALUES ('settings', ?1)",
            document));
    }

    // Answers Snapshot with `world` and counts Refresh.
    boost::asio::awaitable<void> actor(ChannelReceiver<WorldMessage> rx) {
        while (auto message = co_await rx.recv()) {
            if (auto* snapshot = std::get_if<WorldMessage::Snapshot>(&message->body)) {
                auto copy = std::make_shared<WorldSnapshot>();
                copy->world = world;
                snapshot->reply.send(copy);
            } else if (std::holds_alternative<WorldMessage::Refresh>(message->body)) {
                ++refreshes;
            }
        }
    }

    // Wires the task to the fake actor with loopback fetches allowed, no own addresses, zone 0,
    // the real clock, no wait between probes, a 100 ms tick and a 200 ms settle. It then runs the
    // io_context on two threads, so the task and the test touch candidates concurrently and must
    // take its lock.
    void start(std::vector<core::RouteRow> routes = {}) {
        auto [tx, rx] = make_channel<WorldMessage>();
        boost::asio::co_spawn(io, actor(std::move(rx)), boost::asio::detached);
        CandidateTaskDeps deps;
        deps.world_tx = tx;
        deps.candidates = candidates;
        deps.fetch_ctx.own_addrs = std::make_shared<const std::vector<boost::asio::ip::address>>();
        deps.fetch_ctx.allow_loopback = true;
        deps.routes = [routes] { return routes; };
        deps.zone = [](std::int64_t) { return 0; };
        deps.clock = [] { return core::Timestamp::now(); };
        deps.probe_wait = [] { return std::chrono::milliseconds(0); };
        deps.tick_period = std::chrono::milliseconds(100);
        deps.settle = std::chrono::milliseconds(200);
        boost::asio::co_spawn(io, run_candidate_task(std::move(deps)), boost::asio::detached);
        for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
    }

    // Checks the condition under the candidates lock up to 600 times, 50 ms apart, about 30
    // seconds, and returns false if it never holds.
    template <class F>
    bool eventually(F condition) {
        for (int i = 0; i < 600; ++i) {
            {
                std::scoped_lock lock(candidates->lock);
                if (condition()) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Takes no lock itself; it is called inside eventually's lock or after finish.
    std::vector<Candidate> rows() { return *list_candidates(candidates->connection); }

    karvo::testing::CandidateDb db;
    SharedCandidates candidates;
    core::World world;
    std::atomic<int> refreshes{0};
    boost::asio::io_context io;
    std::vector<std::thread> threads;
};

TEST_F(TaskRun, FirstPassRecordsOutcomes) {
    karvo::testing::FakeTcpHost ssh(io, karvo::testing::FakeTcpHost::Mode::Greet,
                                    "SSH-2.0-fake\r\n");
    boost::asio::ip::tcp::acceptor closed(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    // Binding port 0 picks a free port; closing the acceptor leaves that port with no listener.
    const std::uint16_t refused = closed.local_endpoint().port();
    closed.close();
    // The neighbour table knows the host.
    core::Observation seen;
    seen.id = core::ObservationId{1};
    seen.source = "neighbor";
    seen.payload = {core::attr::Mac{"aa:bb:cc:00:00:01"},
                    core::attr::Address{core::IpAddr::v4({127, 0, 0, 1})}};
    world.observations[seen.id] = seen;
    settings(R"({"enabled":true,"ports":[)" + std::to_string(ssh.port()) + "," +
             std::to_string(refused) + "]}");
    start();

    ASSERT_TRUE(eventually([&] { return rows().size() == 1; })) << "no outcome recorded";
    ASSERT_TRUE(eventually([&] { return refreshes.load() == 1; }));
    finish();
    const auto found = rows();
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].scheme, "ssh");
    EXPECT_EQ(found[0].server, "SSH-2.0-fake");
    EXPECT_EQ(found[0].host_mac, "aa:bb:cc:00:00:01");
    EXPECT_EQ(found[0].status, "new");
    EXPECT_EQ(refreshes.load(), 1);
}

TEST_F(TaskRun, RequestedSweepKnocksAndCancels) {
    settings(R"({"enabled":true,"ports":[9],"sweep":{"list":["127.0.0.0/30","127.0.1.0/30"]}})");
    {
        std::scoped_lock lock(candidates->lock);
        candidates->sweep_requested = true;
    }
    start({task_route("lo", "127.0.0.0", "255.255.255.252")});
    // The test waits for a recorded sweep time and for the sweep to stop running, then checks that
    // the request flag and current sweep were cleared.
    ASSERT_TRUE(eventually([&] { return candidates->last_sweep_at.has_value(); }));
    ASSERT_TRUE(eventually([&] { return !candidates->sweep_running; }));
    std::scoped_lock lock(candidates->lock);
    EXPECT_FALSE(candidates->sweep_requested);
    EXPECT_FALSE(candidates->current_sweep);
    // Two routed addresses knocked (each refuses), two datagrams sent on the interface network.
    EXPECT_EQ(candidates->last_sweep_addresses, 4U);
    EXPECT_EQ(candidates->routed_hosts, (std::set<core::IpAddr>{core::IpAddr::v4({127, 0, 1, 1}),
                                                                core::IpAddr::v4({127, 0, 1, 2})}));
}

// With probing disabled, the pending sweep request is dropped without a sweep: 300 ms later no
// sweep time is recorded and no Refresh has reached the world.
TEST_F(TaskRun, ProbingOffDropsTheRequest) {
    settings(R"({"enabled":false,"ports":[9]})");
    {
        std::scoped_lock lock(candidates->lock);
        candidates->sweep_requested = true;
    }
    start({task_route("lo", "127.0.0.0", "255.255.255.252")});
    ASSERT_TRUE(eventually([&] { return !candidates->sweep_requested; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::scoped_lock lock(candidates->lock);
    EXPECT_FALSE(candidates->last_sweep_at);
    EXPECT_EQ(refreshes.load(), 0);
}

}  // namespace
