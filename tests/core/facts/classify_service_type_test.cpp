/*
 * Checks classify_service_type, which maps a DNS-SD service type to a capability kind.
 * std::nullopt means the type never yields a capability; K::Unknown means it does but its kind is
 * unknown. Without a catalog, a built-in table answers. Once install_service_catalog is called,
 * the catalog answers alone, and the fixture resets that global catalog around each test.
 */
#include "core/facts/classify_service_type.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/policy/service_catalog.hpp"

using namespace karvo::core;

class ClassifyServiceType : public ::testing::Test {
  protected:
    void SetUp() override { reset_service_catalog_for_tests(); }
    void TearDown() override { reset_service_catalog_for_tests(); }
};

namespace {

using K = CapabilityKind;

}  // namespace

TEST_F(ClassifyServiceType, BuiltInTableWithoutCatalog) {
    // Lookups ignore case and a trailing .local., and an empty type is Unknown rather than
    // kindless.
    const std::vector<std::pair<std::string, std::optional<K>>> cases = {
        {"_HTTP._tcp.local.", K::Application},
        {"_https._tcp", K::Application},
        {"_ssh._tcp", K::RemoteShell},
        {"_telnet._tcp", K::RemoteShell},
        {"_vnc._tcp", K::RemoteDesktop},
        {"_rdp._tcp", K::RemoteDesktop},
        {"_afpovertcp._tcp", K::FileAccess},
        {"_sftp-ssh._tcp", K::FileAccess},
        {"_pdl-datastream._tcp", K::Printing},
        {"_IPPS._TCP", K::Printing},
        {"_airplay._tcp", K::MediaPlayback},
        {"_spotify-connect._tcp", K::MediaAccess},
        {"_hap._tcp", K::Unknown},
        {"", K::Unknown},
        {"_device-info._tcp", std::nullopt},
        {"_Device-Info._tcp.local.", std::nullopt},
        {" _ssh._tcp", K::Unknown},  // no trimming
    };
    for (const auto& [type, kind] : cases) EXPECT_EQ(classify_service_type(type), kind) << type;
}

TEST_F(ClassifyServiceType, InstalledCatalogDecidesAlone) {
    install_service_catalog({
        {"_ssh._tcp", "ssh", K::FileAccess},
        {"_ssh._tcp", "ssh", K::RemoteShell},  // the first row wins
        {"_x._tcp", "", std::nullopt},
        {"_device-info._tcp", "", K::Application},
        {"_HTTPS._tcp", "https", K::Application},  // not stored normalised: never matches
    });
    // Lookups are normalised but rows are not: _SSH._tcp.local matches the first _ssh._tcp row,
    // giving FileAccess.
    EXPECT_EQ(classify_service_type("_SSH._tcp.local"), K::FileAccess);
    EXPECT_EQ(classify_service_type("_x._tcp"), std::nullopt);
    // Types missing from the catalog are Unknown even where the built-in table gives them a kind.
    EXPECT_EQ(classify_service_type("_HTTP._tcp.local."), K::Unknown);
    EXPECT_EQ(classify_service_type("_https._tcp"), K::Unknown);
    // _device-info._tcp stays kindless even though a catalog row gives it Application.
    EXPECT_EQ(classify_service_type("_device-info._tcp"), std::nullopt);
}
