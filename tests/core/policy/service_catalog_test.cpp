/*
 * Checks the process-wide service catalog. A lookup reports whether a catalog is installed and the
 * matching row, if there is one. Keys are compared exactly, and each install replaces the previous
 * rows.
 */
#include "core/policy/service_catalog.hpp"

#include <gtest/gtest.h>

using namespace karvo::core;

// Resetting before and after each test keeps the shared catalog from leaking from one test into
// the next.
class ServiceCatalog : public ::testing::Test {
  protected:
    void SetUp() override { reset_service_catalog_for_tests(); }
    void TearDown() override { reset_service_catalog_for_tests(); }
};

TEST_F(ServiceCatalog, AbsentUntilInstalled) {
    const auto lookup = find_service_catalog_row("_ssh._tcp");
    EXPECT_FALSE(lookup.installed);
    EXPECT_FALSE(lookup.row);
}

// Of the two rows for _ssh._tcp, the first wins. An empty launch scheme and an absent classifier
// are kept as given, and a type with no row still reports the catalog as installed.
TEST_F(ServiceCatalog, FirstExactRowWins) {
    install_service_catalog({
        {"_SSH._tcp", "x-upper", CapabilityKind::Unknown},  // not normalised: never matches
        {"_ssh._tcp", "ssh", CapabilityKind::RemoteShell},
        {"_ssh._tcp", "sftp", CapabilityKind::FileAccess},
        {"_foo._tcp", "", std::nullopt},
    });
    auto ssh = find_service_catalog_row("_ssh._tcp");
    ASSERT_TRUE(ssh.installed && ssh.row);
    EXPECT_EQ(ssh.row->launch_scheme, "ssh");
    EXPECT_EQ(ssh.row->classifier, CapabilityKind::RemoteShell);

    auto foo = find_service_catalog_row("_foo._tcp");
    ASSERT_TRUE(foo.row);
    EXPECT_EQ(foo.row->launch_scheme, "");
    EXPECT_FALSE(foo.row->classifier);

    auto missing = find_service_catalog_row("_bar._tcp");
    EXPECT_TRUE(missing.installed);
    EXPECT_FALSE(missing.row);
}

TEST_F(ServiceCatalog, InstallReplacesRows) {
    install_service_catalog({{"_ssh._tcp", "ssh", CapabilityKind::RemoteShell}});
    install_service_catalog({});
    const auto lookup = find_service_catalog_row("_ssh._tcp");
    EXPECT_TRUE(lookup.installed);  // installed and empty is not the same as absent
    EXPECT_FALSE(lookup.row);
}
