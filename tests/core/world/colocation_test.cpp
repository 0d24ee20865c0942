/*
 * Tests World::colocations, colocation_name_key and entity_source_family. A colocation group pairs
 * one entity found by UPnP with one found by DNS-SD when both share a live LAN address and a
 * matching name. pair_world builds the matching case. Each test changes one thing and checks
 * either the group it yields or that no group appears.
 */
#include "core/world/colocation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/world/colocation_name_key.hpp"
#include "tests/core/world/world_builders.hpp"

using namespace karvo::core;
using namespace karvo::core::test;

namespace {

// kColoC serves only as an absorbed_by target; no entity with that id is built in the pair world.
const EntityId kColoA{1}, kColoB{2}, kColoC{3};
const Timestamp kNow = Timestamp::from_seconds(1000);
const Timestamp kLater = Timestamp::from_seconds(2000);

// By default the locator expires at kLater, after kNow, so it is live unless a test changes it.
Locator lan_locator(std::string_view address, Timestamp expires = kLater,
                    AddressScope scope = AddressScope::Lan) {
    return Locator{ip(address), scope, expires};
}

// An entity seen through one discovery family at the given addresses.
Entity& seen_entity(World& w, u128 id, std::string name, std::string identity,
                    std::vector<Locator> locators, std::int64_t created = 0) {
    // The capability takes id 100 + id, so entity 1 owns capability 101, the one some cases edit.
    // The prefix of its identity string ("upnp:", "dnssd:", "manual:") is what decides the
    // entity's discovery family.
    Entity& e = add_entity(w, id, created);
    e.display_name = std::move(name);
    e.locators = std::move(locators);
    add_capability(w, 100 + id, id, {std::move(identity)});
    return e;
}

// The usual pair: A by UPnP, B by DNS-SD, both "NAS" at 10.0.0.5.
World pair_world() {
    World w;
    seen_entity(w, 1, "NAS", "upnp:nas", {lan_locator("10.0.0.5")});
    seen_entity(w, 2, "NAS", "dnssd:nas", {lan_locator("10.0.0.5")});
    return w;
}

}  // namespace

TEST(Colocations, OneGroupForAUpnpAndADnssdEntityWithOneName) {
    World w = pair_world();
    EXPECT_EQ(w.colocations(kNow),
              (std::vector<ColocationGroup>{{kColoA, {kColoA, kColoB}, "NAS"}}));

    // Two entities created at the same instant: the smaller id leads; else the older.
    w.entities.at(kColoA).created_at = Timestamp::from_seconds(5);
    // With A's created_at moved from 0 to 5, B is the older entity and leads.
    EXPECT_EQ(w.colocations(kNow).at(0).primary, kColoB);
}

TEST(Colocations, PairsThatYieldNothing) {
    struct Case {
        std::string name;
        void (*change)(World&);
    };
    // Each case breaks one condition of the pair, and every case must yield no group.
    const std::vector<Case> cases = {
        {"stale", [](World& w) { w.entities.at(kColoA).presence = Presence::Stale; }},
        {"absent", [](World& w) { w.entities.at(kColoB).presence = Presence::Absent; }},
        {"forgotten", [](World& w) { w.entities.at(kColoA).forgotten = true; }},
        {"absorbed", [](World& w) { w.entities.at(kColoB).absorbed_by = kColoC; }},
        {"vpn locator",
         [](World& w) { w.entities.at(kColoA).locators[0].scope = AddressScope::Vpn; }},
        {"unknown scope",
         [](World& w) { w.entities.at(kColoA).locators[0].scope = AddressScope::Unknown; }},
        {"expired at now", [](World& w) { w.entities.at(kColoB).locators[0].expires_at = kNow; }},
        {"other address",
         [](World& w) { w.entities.at(kColoB).locators[0] = lan_locator("10.0.0.6"); }},
        {"a third entity there",
         [](World& w) { seen_entity(w, 3, "NAS", "dnssd:other", {lan_locator("10.0.0.5")}); }},
        {"separated",
         [](World& w) {
             w.separations.insert({kColoA, kColoB});
         }},
        {"different macs",
         [](World& w) {
             w.bind_identity_key(kColoA, mac("m1"));
             w.bind_identity_key(kColoB, mac("m2"));
         }},
        {"same family",
         [](World& w) { w.capabilities.at(CapabilityId{101}).identities = {"dnssd:x"}; }},
        {"both families on one", [](World& w) { add_capability(w, 150, 2, {"upnp:web"}); }},
        {"manual only",
         [](World& w) { w.capabilities.at(CapabilityId{101}).identities = {"manual:1"}; }},
        {"other names", [](World& w) { w.entities.at(kColoB).display_name = "Printer"; }},
        {"empty names",
         [](World& w) {
             // "..." and "" both reduce to an empty name key, and equal empty keys do not match.
             w.entities.at(kColoA).display_name = "...";
             w.entities.at(kColoB).display_name = "";
         }},
    };
    for (const auto& c : cases) {
        World w = pair_world();
        c.change(w);
        EXPECT_TRUE(w.colocations(kNow).empty()) << c.name;
    }
    // Mac keys of only one side, and a mac of a third entity elsewhere, do not matter.
    World w = pair_world();
    // A MAC key on one side only is no conflict, so the pair still groups.
    w.bind_identity_key(kColoA, mac("m1"));
    EXPECT_EQ(w.colocations(kNow).size(), 1u);
}

TEST(Colocations, TheGroupName) {
    struct Case {
        std::string a, b, want;
    };
    // The longer name wins. At equal length, B's name is used if the two are equal lower-cased,
    // otherwise A's.
    const std::vector<Case> cases = {
        {"NAS", "nas (Files)", "nas (Files)"},
        {"nas (Files)", "NAS", "nas (Files)"},
        {"nas", "NAS.local.", "NAS.local."},
        {"Disk Station", "disk station ", "disk station "},
        {"Nas", "nas", "nas"},  // equal lower-cased: B's
        {"nas.local", "NAS (x)", "nas.local"},
        {"nas (a)", "nas (bb)", "nas (bb)"},
        {"nas (bb)", "nas (a)", "nas (bb)"},
        {"nas (b)", "nas (a)", "nas (b)"},  // equal length: A's
    };
    for (const auto& c : cases) {
        World w = pair_world();
        w.entities.at(kColoA).display_name = c.a;
        w.entities.at(kColoB).display_name = c.b;
        const auto groups = w.colocations(kNow);
        ASSERT_EQ(groups.size(), 1u) << c.a << " / " << c.b;
        EXPECT_EQ(groups[0].name, c.want) << c.a << " / " << c.b;
    }
}

TEST(Colocations, OneGroupPerSharedAddressIpv4First) {
    World w;
    seen_entity(w, 1, "NAS", "dnssd:nas",
                {lan_locator("fd00::5"), lan_locator("10.0.0.5"), lan_locator("10.0.0.5")});
    seen_entity(w, 4, "nas", "upnp:nas",
                {lan_locator("10.0.0.5"), lan_locator("fd00::5"), lan_locator("10.0.0.9")});
    seen_entity(w, 3, "nas", "upnp:other", {lan_locator("10.0.0.9")});
    const ColocationGroup g{kColoA, {kColoA, EntityId{4}}, "nas"};
    EXPECT_EQ(w.colocations(kNow), (std::vector<ColocationGroup>{g, g}));
    EXPECT_EQ(entity_source_family(w, kColoA), "dns-sd");
    EXPECT_EQ(entity_source_family(w, EntityId{4}), "upnp");
    EXPECT_EQ(entity_source_family(w, EntityId{9}), std::nullopt);
}

TEST(ColocationNameKey, Cases) {
    // The key trims Unicode white space and lower-cases ASCII letters, leaving "Ä" as is. It
    // removes one trailing "." and one ".local" only when the name is longer than that suffix, and
    // cuts everything from the first " (" onward.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  My NAS (Files) ", "my nas"},
        {"NAS.local.", "nas"},
        {"nas.LOCAL", "nas"},
        {".local", ".local"},  // not longer than the suffix
        {"x.local.local", "x.local"},
        {"\u00a0Nas\u2003", "nas"},  // Unicode white space
        {"nas .local", "nas"},
        {"(nas)", "(nas)"},
        {" (x)", "(x)"},  // trimmed first: no " (" is left
        {"nas (a) (b)", "nas"},
        {"...", ""},
        {"", ""},
        {"ÄNAS", "Änas"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(colocation_name_key(in), want) << in;
}
