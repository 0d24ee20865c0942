/*
 * Builds one World by hand with fixed ids and times close to a single save instant, plus launch
 * usage, so store tests can save and load it and compare tables row by row. at dereferences the
 * parse result without checking, so only valid literals belong in it. table_rows renders each row
 * through quote(), so NULL, text and numbers stay distinct when rows are compared as strings.
 */
#pragma once

// A small world that uses every kind of stored record, and helpers to look at the tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/store/load_world.hpp"
#include "core/store/store.hpp"
#include "core/world/world.hpp"
#include "tests/core/world/world_builders.hpp"

namespace karvo::core::testing {

// One helper for both namespaces: files that use both would otherwise see two overloads.
using test::ip;

inline Timestamp at(std::string_view text) {
    return *parse_rfc3339(text);
}

// The instant the fixture's saves are made at.
inline Timestamp fixture_now() {
    return at("2024-03-05T12:00:00Z");
}

// Entities 10 (active, two keys, two locators), 11 (forgotten site), 12 (absorbed into 10);
// capability 20 of entity 10 with endpoints 21 and 22; observations 1 (active), 2 (retracted,
// with an alias), 3 (expired at the save time) and 4 (an expiry past the stored range);
// separations (10, 12) and (5, 11) with 5 gone; two ambiguity records; usage of 20 and of 99.
inline World fixture_world() {
    World w;
    w.next_id = 30;
    w.revision = 42;

    Observation o1{ObservationId(1),
                   "mdns",
                   {attr::Hostname{"nas.local", HostnameSource::Mdns},
                    attr::Address{ip("192.168.1.20"), AddressScope::Lan},
                    attr::DnsSd{"NAS", "_http._tcp", "nas.local.", 5000, {{"path", "/"}}}},
                   at("2024-03-05T07:08:09.250Z"),
                   at("2024-03-05T11:00:00Z"),
                   at("2024-03-05T13:00:00Z"),
                   std::nullopt};
    Observation o2{ObservationId(2),
                   "manual",
                   {attr::UserAlias{"storage"}, attr::UserPin{}},
                   at("2024-03-01T00:00:00Z"),
                   at("2024-03-01T00:00:00Z"),
                   std::nullopt,
                   at("2024-03-02T00:00:00Z")};
    Observation o3{
        ObservationId(3),
        "neighbor",
        {attr::Mac{"AA:BB:CC:DD:EE:FF"}, attr::Address{ip("fe80::1"), AddressScope::LinkLocal}},
        at("2024-03-05T11:59:00Z"),
        at("2024-03-05T11:59:30Z"),
        fixture_now(),
        std::nullopt};
    // This expiry is the same seconds value the stored_time tests show clamping to the last second
    // of year 9999.
    Observation o4{ObservationId(4),
                   "ssdp",
                   {},
                   at("2024-03-05T11:00:00Z"),
                   at("2024-03-05T11:00:00Z"),
                   Timestamp{400000000000, 0},
                   std::nullopt};
    for (auto* o : {&o1, &o2, &o3, &o4}) w.observations.emplace(o->id, *o);

    Entity nas;
    nas.id = EntityId(10);
    nas.display_name = "NAS \"家\"";
    nas.created_at = at("2024-03-01T00:00:00.999Z");
    nas.identity_keys = {{KeyClass::Mac, "aa:bb:cc:dd:ee:ff"}, {KeyClass::Hostname, "nas.local"}};
    nas.locators = {{ip("192.168.1.20"), AddressScope::Lan, at("2024-03-05T13:00:00Z")},
                    {ip("fe80::1"), AddressScope::LinkLocal, at("2024-03-05T12:00:00Z")}};
    Entity site;
    site.id = EntityId(11);
    site.kind = EntityKind::Site;
    site.display_name = "site";
    site.presence = Presence::Absent;
    site.created_at = at("2024-02-01T00:00:00Z");
    site.forgotten = true;
    site.identity_keys = {{KeyClass::Site, "example.org"}};
    site.locators = {{ip("10.0.0.1"), AddressScope::Unknown, at("2024-02-02T00:00:00Z")}};
    // old starts as a copy of nas, so it carries the same identity keys; its locators are then
    // cleared.
    Entity old = nas;
    old.id = EntityId(12);
    old.display_name = "old";
    old.presence = Presence::Stale;
    old.created_at = at("2024-01-01T00:00:00Z");
    old.absorbed_by = EntityId(10);
    old.locators = {};
    for (auto* e : {&nas, &site, &old}) w.entities.emplace(e->id, *e);
    // Only nas's keys are bound in the world, while old's copies remain on the entity alone.
    for (const auto& key : nas.identity_keys) w.bind_identity_key(nas.id, key);

    Capability web;
    web.id = CapabilityId(20);
    web.entity_id = EntityId(10);
    web.natural_key = "dnssd:_http._tcp:nas";
    web.kind = CapabilityKind::Application;
    web.name = "NAS";
    web.presence = Presence::Stale;
    web.identities = {"dnssd:_http._tcp:nas", "manual:x"};
    web.endpoints = {
        {EndpointId(21), CapabilityId(20), "http", "_http._tcp", "nas.local", 5000, std::nullopt,
         AddressScope::Lan, EndpointLocator::Hostname},
        {EndpointId(22), CapabilityId(20), "http", "", "192.168.1.20", std::nullopt, "/ui",
         AddressScope::Lan, EndpointLocator::Ip},
    };
    w.capabilities.emplace(web.id, web);

    // Support covers every subject kind: entity, capability, endpoint and locator. The last
    // locator names entity 7, which is not in the world.
    w.support = {
        {EntityId(10), ObservationId(1)},
        {CapabilityId(20), ObservationId(1)},
        {EndpointId(21), ObservationId(1)},
        {LocatorSubject{EntityId(10), ip("192.168.1.20")}, ObservationId(1)},
        {EndpointId(22), ObservationId(2)},
        {LocatorSubject{EntityId(7), ip("fe80::1")}, ObservationId(3)},
    };
    w.separations = {{EntityId(5), EntityId(11)}, {EntityId(10), EntityId(12)}};
    w.ambiguities = {
        {KeyClass::Hostname,
         "nas.local",
         {EntityId(12), EntityId(40)},
         AmbiguityReason::HostnameCollision},
        {KeyClass::Mac, "aa:bb", {EntityId(10)}, AmbiguityReason::ConflictingStrongKeys},
    };
    return w;
}

// Capability 99 has no matching capability in the world, and its use count is zero.
inline LaunchStats fixture_usage() {
    return {{CapabilityId(20), Usage{at("2024-03-04T10:00:00.5Z"), 3}},
            {CapabilityId(99), Usage{at("2024-03-03T10:00:00Z"), 0}}};
}

// These are the tables compared after a save. Projection, candidate and later-version tables are
// left out. The static vector is built on first use.
inline const std::vector<std::string>& world_tables() {
    static const std::vector<std::string> tables = {
        "meta",     "observations", "observation_support", "decisions", "entities", "identity_keys",
        "locators", "separations",  "capabilities",        "endpoints", "usage"};
    return tables;
}

// Every row of a table in row order, each as its columns' SQL literals joined with ",".
inline std::vector<std::string> table_rows(sqlite::Connection& c, const std::string& table) {
    std::string select;
    auto columns = c.prepare("SELECT name FROM pragma_table_info('" + table + "')");
    EXPECT_TRUE(columns);
    while (columns && columns->step().value_or(false)) {
        // For example, columns a and b produce "quote(a) || ',' || quote(b)", so each row comes
        // back as one text value.
        select += (select.empty() ? "" : " || ',' || ") + ("quote(" + *columns->text(0) + ")");
    }
    // Rows are listed in rowid order, so two dumps of the same table compare in a stable order.
    auto rows = c.prepare("SELECT " + select + " FROM " + table + " ORDER BY rowid");
    EXPECT_TRUE(rows) << table;
    std::vector<std::string> out;
    while (rows && rows->step().value_or(false)) out.push_back(*rows->text(0));
    return out;
}

inline std::map<std::string, std::vector<std::string>> world_table_rows(sqlite::Connection& c) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& table : world_tables()) out[table] = table_rows(c, table);
    return out;
}

// Runs the SQL on the Store's own connection rather than opening a second one to the file.
inline void exec(Store& store, const std::string& sql) {
    auto done = store.connection().exec(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
}

}  // namespace karvo::core::testing
