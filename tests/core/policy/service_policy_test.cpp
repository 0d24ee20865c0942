/*
 * Checks the process-wide service policy: a denied set of service types plus per-entity overrides
 * keyed by entity and type. Types are normalised on both sides before comparing. An override
 * decides for its own entity and type, either way; otherwise the denied set decides. Each install
 * replaces everything that came before it.
 */
#include "core/policy/service_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace karvo::core;

namespace {

// Entity 7 carries the overrides and 8 has none. The empty optional asks with no entity, so only
// the denied set applies to it.
const EntityId kE{7};
const EntityId kOther{8};
const std::optional<EntityId> kNoEntity;

}  // namespace

// The registry is process-wide: every test starts and ends with nothing installed.
class ServicePolicy : public ::testing::Test {
  protected:
    void SetUp() override { reset_service_policy_for_tests(); }
    void TearDown() override { reset_service_policy_for_tests(); }
};

TEST_F(ServicePolicy, NothingIsDeniedBeforeInstall) {
    EXPECT_FALSE(is_service_denied(kE, "_ssh._tcp"));
    EXPECT_FALSE(is_service_denied(kNoEntity, "_ssh._tcp"));
    EXPECT_FALSE(has_service_override(kE));
}

// Normalising lower-cases the type and drops trailing dots and a .local suffix. That is why the
// _SMB._tcp.local override lands on the same key as _smb._tcp and replaces it. Entity 9's override
// also covers _ftp._tcp. but does not deny that type when asked with no entity.
TEST_F(ServicePolicy, DeniedSetAndOverrides) {
    install_service_policy({"_ssh._tcp.local.", ".local"},
                           {{kE, "_ssh._tcp", false},
                            {kE, "_http._tcp", true},
                            {kE, "_smb._tcp", true},
                            {kE, "_SMB._tcp.local", false},  // same key: the later one wins
                            {EntityId{9}, "_ftp._tcp", true}});
    struct Case {
        std::optional<EntityId> entity;
        std::string type;
        bool denied;
    };
    const std::vector<Case> cases = {
        {kNoEntity, "_SSH._tcp.local", true},  // both sides normalise to _ssh._tcp
        {kE, "_ssh._tcp", false},              // an allowing override beats the denied set
        {kOther, "_ssh._tcp", true},
        {kE, "_http._tcp", true},
        {kOther, "_http._tcp", false},
        {kNoEntity, "_http._tcp", false},
        {kE, "_smb._tcp", false},
        {kNoEntity, "", false},  // never denied, although ".local" normalised to ""
        {kE, "", false},
        {kNoEntity, "...", true},  // not empty before normalising
        {kNoEntity, "_ftp._tcp", false},
        {EntityId{9}, "_ftp._tcp.", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_service_denied(c.entity, c.type), c.denied)
            << (c.entity ? id_text(*c.entity) : "none") << " " << c.type;
    }
    EXPECT_TRUE(has_service_override(kE));
    EXPECT_TRUE(has_service_override(EntityId{9}));
    EXPECT_FALSE(has_service_override(kOther));
    EXPECT_FALSE(has_service_override(EntityId{6}));
}

// has_service_override reports whether the entity has any override at all, whichever way it
// decides.
TEST_F(ServicePolicy, OverrideThatAllowsStillCounts) {
    install_service_policy({}, {{kE, "_ssh._tcp", false}});
    EXPECT_TRUE(has_service_override(kE));
    EXPECT_FALSE(is_service_denied(kE, "_ssh._tcp"));
}

TEST_F(ServicePolicy, EmptyInstallReplacesEverything) {
    install_service_policy({"_ssh._tcp"}, {{kE, "_http._tcp", true}});
    ASSERT_TRUE(is_service_denied(kNoEntity, "_ssh._tcp"));
    install_service_policy({}, {});
    EXPECT_FALSE(is_service_denied(kNoEntity, "_ssh._tcp"));
    EXPECT_FALSE(is_service_denied(kE, "_http._tcp"));
    EXPECT_FALSE(has_service_override(kE));
}

// 2^100 + 7 and 7 stay apart, showing that the full 128-bit id is kept in the override key.
TEST_F(ServicePolicy, LargeEntityIdsAreKeptApart) {
    const EntityId big{(u128{1} << 100) + 7};
    install_service_policy({}, {{big, "_ssh._tcp", true}});
    EXPECT_TRUE(is_service_denied(big, "_ssh._tcp"));
    EXPECT_FALSE(is_service_denied(kE, "_ssh._tcp"));
    EXPECT_FALSE(has_service_override(kE));
}
