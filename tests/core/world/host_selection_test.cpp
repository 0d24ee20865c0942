#include "core/world/host_selection.hpp"

#include <gtest/gtest.h>

#include "tests/core/world/world_builders.hpp"

namespace karvo::core {
namespace {

using namespace test;

constexpr const char* kHostPin = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
constexpr const char* kHostMac = "aa:bb:cc:dd:ee:01";

// Builds a neighbour row from a MAC, an interface (eth0 unless given), the time the row was seen
// in seconds, and an address.
NeighborEntry table_row(std::string mac, std::string_view address, std::int64_t seen,
                        std::string iface = "eth0") {
    return {std::move(mac), std::move(iface), Timestamp::from_seconds(seen), ip(address)};
}

class HostSelection : public ::testing::Test {
  protected:
    void SetUp() override {
        add_entity(w, 1, 0, {mac(kHostMac)});
        add_capability(w, 2, 1, {std::string("manual:") + kHostPin});
    }
    // Always writes observation 3, so a second call replaces the entry from the first.
    void add_manual(std::vector<Attribute> extra) {
        Observation o;
        o.id = ObservationId{3};
        o.source = "manual";
        o.payload.push_back(
            attr::Entry{kHostPin, "NAS", "", "http", "10.0.0.5", std::nullopt, std::nullopt});
        for (auto& a : extra) o.payload.push_back(std::move(a));
        w.observations[o.id] = o;
    }
    std::optional<EntryHostVerdict> pick(std::string_view host = "10.0.0.5") const {
        return pick_entity_host(context, w, w.capabilities.at(CapabilityId{2}), host);
    }
    World w;
    HostContext context;
};

TEST_F(HostSelection, QuestionDoesNotApply) {
    context.neighbours = {table_row(kHostMac, "10.0.0.9", 5)};
    add_manual({attr::Extension{"follow", "off"}});
    // Only a bare IP literal is judged: a name, an address with a port, or a bracketed IPv6 gives
    // no verdict, even with follow off.
    EXPECT_EQ(pick("nas.lan"), std::nullopt);
    EXPECT_EQ(pick("10.0.0.5:80"), std::nullopt);
    EXPECT_EQ(pick("[::1]"), std::nullopt);

    World plain = w;
    // Without the manual identity the capability gets no verdict.
    plain.capabilities.at(CapabilityId{2}).identities = {"mdns:nas"};
    EXPECT_EQ(pick_entity_host(context, plain, plain.capabilities.at(CapabilityId{2}), "10.0.0.5"),
              std::nullopt);

    // A site, a device without a MAC key and a missing entity: not even "follow" is read.
    for (auto change : {+[](World& x) { x.entities.at(EntityId{1}).kind = EntityKind::Site; },
                        +[](World& x) { x.entities.at(EntityId{1}).identity_keys = {host("nas")}; },
                        +[](World& x) { x.entities.clear(); }}) {
        World other = w;
        change(other);
        EXPECT_EQ(
            pick_entity_host(context, other, other.capabilities.at(CapabilityId{2}), "10.0.0.5"),
            std::nullopt);
    }
}

TEST_F(HostSelection, FollowOffIsExact) {
    context.neighbours = {table_row(kHostMac, "10.0.0.9", 5)};
    add_manual({attr::Extension{"follow", "off"}});
    // Only the exact value "off" stops following; with "Off" the entry follows the device to its
    // row's address.
    EXPECT_EQ(pick(), EntryHostVerdict{entry_host::Off{}});
    add_manual({attr::Extension{"follow", "Off"}});
    EXPECT_EQ(pick(), EntryHostVerdict{entry_host::Moved{ip("10.0.0.9")}});
    // A retracted entry is not the pin's current version.
    w.observations.at(ObservationId{3}).payload.back() = attr::Extension{"follow", "off"};
    w.observations.at(ObservationId{3}).retracted_at = Timestamp::from_seconds(1);
    EXPECT_EQ(pick(), EntryHostVerdict{entry_host::Moved{ip("10.0.0.9")}});
}

// The pin table in a HostContext must give the same manual observation as
// World::manual_observation_for_pin for this pin, another pin and a missing one, whether
// observation 3 is retracted or not. Picking with the table must match picking without it.
TEST_F(HostSelection, PinTableAnswersAsTheWorldDoes) {
    context.neighbours = {table_row(kHostMac, "10.0.0.9", 5)};
    add_manual({attr::Extension{"follow", "off"}});
    const auto entry = [](std::uint64_t id, const char* source, const char* pin) {
        Observation o;
        o.id = ObservationId{id};
        o.source = source;
        o.payload.push_back(
            attr::Entry{pin, "NAS", "", "http", "10.0.0.5", std::nullopt, std::nullopt});
        return o;
    };
    w.observations[ObservationId{4}] = entry(4, "manual", kHostPin);  // a later version of the pin
    // A non-manual source with the same entry shape, next to the manual one for "other-pin".
    w.observations[ObservationId{5}] = entry(5, "mdns", "other-pin");
    w.observations[ObservationId{6}] = entry(6, "manual", "other-pin");
    const std::optional<EntryHostVerdict> without = pick();
    EXPECT_EQ(without, EntryHostVerdict{entry_host::Off{}});

    for (const bool retract : {false, true}) {
        w.observations.at(ObservationId{3}).retracted_at =
            retract ? std::optional(Timestamp::from_seconds(1)) : std::nullopt;
        HostContext tabled = context;
        tabled.manual_pins = manual_pin_table(w);
        for (const char* pin : {kHostPin, "other-pin", "missing"}) {
            EXPECT_EQ(manual_observation_for_pin(tabled, w, pin), w.manual_observation_for_pin(pin))
                << pin << " retracted " << retract;
        }
        EXPECT_EQ(pick_entity_host(tabled, w, w.capabilities.at(CapabilityId{2}), "10.0.0.5"),
                  pick());
    }
}

TEST_F(HostSelection, Verdicts) {
    add_manual({});
    struct Case {
        const char* name;
        std::vector<NeighborEntry> rows;
        std::string host;
        EntryHostVerdict want;
    };
    // Keep wins if any device row holds the entry's address, however old. Otherwise the entry
    // moves to the newest row's address. Rows on different interfaces, or another MAC at the
    // candidate address, make the verdict Ambiguous. An IPv6 host against IPv4 rows, or no row for
    // the device, gives Unknown.
    const std::vector<Case> cases = {
        {"keep beats other rows",
         {table_row(kHostMac, "10.0.0.9", 9), table_row(kHostMac, "10.0.0.5", 1)},
         "10.0.0.5",
         entry_host::Keep{}},
        {"moved to the newest row",
         {table_row(kHostMac, "10.0.0.8", 2), table_row(kHostMac, "10.0.0.9", 9)},
         "10.0.0.5",
         entry_host::Moved{ip("10.0.0.9")}},
        {"interfaces disagree",
         {table_row(kHostMac, "10.0.0.8", 2), table_row(kHostMac, "10.0.0.9", 9, "wlan0")},
         "10.0.0.5",
         entry_host::Ambiguous{}},
        {"another MAC holds the address",
         {table_row(kHostMac, "10.0.0.9", 9), table_row("aa:bb:cc:dd:ee:02", "10.0.0.9", 9)},
         "10.0.0.5",
         entry_host::Ambiguous{}},
        {"IPv6 against IPv4 rows",
         {table_row(kHostMac, "10.0.0.9", 9)},
         "fe80::1",
         entry_host::Unknown{}},
        {"no row of the device",
         {table_row("aa:bb:cc:dd:ee:02", "10.0.0.9", 9)},
         "10.0.0.5",
         entry_host::Unknown{}},
    };
    for (const auto& c : cases) {
        context.neighbours = c.rows;
        EXPECT_EQ(pick(c.host), std::optional<EntryHostVerdict>(c.want)) << c.name;
    }
}

TEST_F(HostSelection, HostTextFollowsOnlyAMove) {
    add_manual({});
    Endpoint stored = endpoint(4, "http", "fd00::5", 8080);
    const Capability& cap = w.capabilities.at(CapabilityId{2});

    context.neighbours = {table_row(kHostMac, "fd00::9", 9)};
    // On a move only the host text changes; every other endpoint field stays as stored.
    Endpoint moved = entity_host_text(context, w, cap, stored);
    EXPECT_EQ(moved.host, "fd00::9");
    moved.host = stored.host;
    EXPECT_EQ(moved, stored);

    context.neighbours = {table_row(kHostMac, "fd00::9", 9),
                          table_row(kHostMac, "fd00::8", 9, "wlan0")};
    // An ambiguous verdict leaves the stored endpoint unchanged.
    EXPECT_EQ(entity_host_text(context, w, cap, stored), stored);
    EXPECT_EQ(verdict_state(*pick("fd00::5")), "ambiguous");
}

}  // namespace
}  // namespace karvo::core
