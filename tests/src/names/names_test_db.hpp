#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/store/store.hpp"
#include "src/stores/app_connection.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo::testing {

// A database file with the whole schema and a names connection on it.
class NamesDb : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(core::Store::open(database_path(dir.path())));
        auto opened = open_app_connection(database_path(dir.path()));
        ASSERT_TRUE(opened);
        names = std::make_shared<LockedConnection>(std::move(*opened));
    }

    void exec(const std::string& sql) { ASSERT_TRUE(names->connection.exec(sql)) << sql; }

    TempDir dir;
    SharedConnection names;
};

}  // namespace karvo::testing
