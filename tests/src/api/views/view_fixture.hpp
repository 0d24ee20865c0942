#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/policy/service_catalog.hpp"
#include "core/policy/service_policy.hpp"
#include "src/app/start_up.hpp"
#include "tests/core/world/world_builders.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo::testing {

inline constexpr const char* kPin = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
inline constexpr const char* kMac = "aa:bb:cc:dd:ee:01";

// A full application state over a fresh data directory, and a world to fill by hand.
class ViewFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = prepare_start(dir.path());
        ASSERT_TRUE(started) << started.error();
        prepared = std::make_unique<PreparedStart>(std::move(*started));
    }
    void TearDown() override {
        prepared.reset();
        core::reset_service_catalog_for_tests();
        core::reset_service_policy_for_tests();
    }
    const AppState& state() const { return prepared->state; }

    // Runs one statement on a store connection of the state.
    template <class Handle>
    static void sql(const Handle& db, const std::string& statement) {
        ASSERT_TRUE(db->connection.exec(statement).has_value()) << statement;
    }

    // The active manual observation of kPin: an Entry, then `extra`.
    core::Observation& add_manual(core::u128 id, std::vector<core::Attribute> extra = {},
                                  std::string host = "10.0.0.5",
                                  std::optional<std::uint16_t> port = 8080) {
        core::Observation o;
        o.id = core::ObservationId{id};
        o.source = "manual";
        o.payload.push_back(core::attr::Entry{kPin, "NAS", "", "http", std::move(host), port,
                                              std::string("/admin")});
        for (auto& a : extra) o.payload.push_back(std::move(a));
        return world.observations[o.id] = std::move(o);
    }

    TempDir dir;
    std::unique_ptr<PreparedStart> prepared;
    core::World world;
};

}  // namespace karvo::testing
