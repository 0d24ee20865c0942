/*
 * Tests start-up state read from the data directory. It covers the tips file with its first run
 * time and dismissed tip ids, the control-clients setting listing the networks allowed to use
 * control, and the reach records file. Loaders treat a missing or damaged file as empty rather
 * than failing. load_tips_state writes only when a first run finds no stored time.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "src/stores/control_clients.hpp"
#include "src/stores/reach_start.hpp"
#include "src/stores/tips_start.hpp"
#include "tests/support/temp_dir.hpp"

using namespace karvo;

namespace {

// Reads the whole file as text; a missing file gives an empty string.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const core::Timestamp kStartNow{1700000000, 0};

}  // namespace

TEST(TipsStart, FirstRunWritesTheTimeOnce) {
    karvo::testing::TempDir dir;
    // No file on a first run: the time is set to now and written at once.
    auto first = load_tips_state(dir.path(), true, kStartNow);
    EXPECT_EQ(first.first_run_at, kStartNow);
    EXPECT_EQ(read(dir.path() / "tips.json"),
              "{\n  \"first_run_at\": \"2023-11-14T22:13:20Z\",\n  \"dismissed\": []\n}");

    // A later start keeps the stored time; a first run with a stored time writes nothing.
    dir.write("tips.json", R"({"first_run_at":"2020-01-01T00:00:00Z","dismissed":["b","a"]})");
    auto kept = load_tips_state(dir.path(), true, kStartNow);
    EXPECT_EQ(kept.first_run_at, core::Timestamp::from_seconds(1577836800));
    // In memory dismissed becomes a sorted set, while the file keeps its compact, unsorted bytes.
    EXPECT_EQ(kept.dismissed, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(read(dir.path() / "tips.json"),
              R"({"first_run_at":"2020-01-01T00:00:00Z","dismissed":["b","a"]})");

    std::filesystem::remove(dir.path() / "tips.json");
    // Not a first run and no file: no time, and no file is created.
    EXPECT_FALSE(load_tips_state(dir.path(), false, kStartNow).first_run_at);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tips.json"));
}

TEST(TipsStart, DamagedFilesReadAsEmpty) {
    // Trailing text, an unreadable time, a dismissed value that is not an array, a non-object root
    // and empty text are each rejected whole.
    for (const char* text : {R"({"dismissed":[]} x)", R"({"first_run_at":"yesterday"})",
                             R"({"dismissed":"a"})", "[]", ""}) {
        EXPECT_FALSE(parse_tips_state(text)) << text;
    }
    // Unknown fields are ignored.
    const auto extra = parse_tips_state(R"({"note":1,"dismissed":["discover"]})");
    ASSERT_TRUE(extra);
    EXPECT_TRUE(extra->dismissed.contains("discover"));
}

TEST(TipsStart, FailedSaveKeepsTheTimeInMemory) {
    karvo::testing::TempDir dir;
    // The directory does not exist, yet the first run time is still set in memory.
    auto state = load_tips_state(dir.path() / "missing", true, kStartNow);
    EXPECT_EQ(state.first_run_at, kStartNow);
    auto failed = save_tips_state(state);
    ASSERT_TRUE(failed);
    // save_tips_state returns an error message prefixed with the temporary file path.
    EXPECT_TRUE(failed->starts_with((dir.path() / "missing" / "tips.json.tmp").string() + ": "));
}

TEST(ControlClients, Parsing) {
    const auto v4 = [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        return core::IpAddr::v4({a, b, c, d});
    };
    // An unset value means every IPv4 and IPv6 client.
    EXPECT_EQ(control_clients_text(std::nullopt), "0.0.0.0/0,::/0");
    // A set value that is not UTF-8 never opens control to every client.
    EXPECT_EQ(control_clients_text(std::string("\xff")), "\xef\xbf\xbd");
    const auto broken =
        parse_control_clients(control_clients_text(std::string("10.0.0.\xff/8,10.1.0.0/16")));
    // The broken entry is listed as ignored with its replaced bytes, while the good entry is kept.
    EXPECT_EQ(broken.networks, (std::vector<ClientNetwork>{{v4(10, 1, 0, 0), 16}}));
    EXPECT_EQ(broken.ignored, std::vector<std::string>{"10.0.0.\xef\xbf\xbd/8"});
    // An explicitly empty value stays empty and parses to no networks, unlike the unset default.
    EXPECT_EQ(control_clients_text(std::string("")), "");

    const auto all = parse_control_clients("0.0.0.0/0,::/0");
    ASSERT_EQ(all.networks.size(), 2u);
    EXPECT_EQ(all.networks[1].prefix, 0);
    EXPECT_TRUE(all.networks[1].address.is_v6());

    // Entries are split on commas and trimmed, and empty entries vanish silently. A non-numeric
    // prefix falls back to the full host length, while a prefix past 32 or an unparsable address
    // is listed as ignored. An address without a prefix gets 32 or 128.
    const auto mixed = parse_control_clients(" 10.0.0.0/8 ,, 192.168.1.5/x, 10.1.1.1/33, bad, ::1");
    EXPECT_EQ(mixed.networks, (std::vector<ClientNetwork>{{v4(10, 0, 0, 0), 8},
                                                          {v4(192, 168, 1, 5), 32},
                                                          {*core::parse_ip_addr("::1"), 128}}));
    EXPECT_EQ(mixed.ignored, (std::vector<std::string>{"10.1.1.1/33", "bad"}));

    // A none entry in any letter case empties the network list, even after a valid network.
    EXPECT_TRUE(parse_control_clients("10.0.0.0/8, NoNe, bad").networks.empty());
    const auto lan_none = parse_control_clients("lan, none, bad");
    EXPECT_TRUE(lan_none.networks.empty());
    // bad, which comes after none, is not reported as ignored.
    EXPECT_EQ(lan_none.ignored, std::vector<std::string>{"lan"});
    // A prefix with a leading plus is read; a bare plus, a minus or a space falls back to the host
    // length.
    const auto plus = parse_control_clients("10.1.2.3/+8, 10.1.2.4/+, 10.1.2.5/-8, 10.1.2.6/ 8");
    EXPECT_EQ(plus.networks, (std::vector<ClientNetwork>{{v4(10, 1, 2, 3), 8},
                                                         {v4(10, 1, 2, 4), 32},
                                                         {v4(10, 1, 2, 5), 32},
                                                         {v4(10, 1, 2, 6), 32}}));
    EXPECT_TRUE(parse_control_clients("").networks.empty());
}

TEST(ReachStart, MissingOrDamagedFilesGiveNoRecords) {
    // A record lacking reachability empties the whole result, as do trailing text and a records
    // value that is not an object.
    for (const char* text : {"", "{}", "[]", R"({"records":[]})", "{\"records\":{}} x",
                             R"({"records":{"k":{"target":"a:1"}}})"}) {
        EXPECT_TRUE(parse_reach_records(text).empty()) << text;
    }
    EXPECT_EQ(
        parse_reach_records(R"({"records":{"k":{"reachability":"reachable","target":"a:1"}}})")
            .size(),
        1u);

    karvo::testing::TempDir dir;
    // With no file the store is still made, holding no records.
    EXPECT_TRUE(load_reach_store(dir.path())->records.empty());
    dir.write("reach.json", R"({"records":{"k":{"reachability":"unknown","target":"a:1"}}})");
    const auto store = load_reach_store(dir.path());
    // The store keeps dir/reach.json as its path for later saves.
    EXPECT_EQ(store->path, dir.path() / "reach.json");
    EXPECT_TRUE(store->records.contains("k"));
}
