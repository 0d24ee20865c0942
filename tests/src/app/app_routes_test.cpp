#include "src/app/app_routes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "src/app/start_up.hpp"
#include "src/http/route_table.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

// Every route the service lists answers with its own handler; none is left to the table's
// "not implemented" fallback.
TEST(AppRoutes, EveryRouteOfTheTableIsBound) {
    const testing::TempDir dir;
    auto prepared = prepare_start(dir.path() / "data");
    ASSERT_TRUE(prepared) << prepared.error();
    const HandlerMap handlers = app_handlers(prepared->state);
    for (const RouteSpec& route : route_table()) {
        EXPECT_TRUE(handlers.contains({std::string(route.method), std::string(route.path)}))
            << route.method << " " << route.path;
    }
    EXPECT_TRUE(build_router(app_handlers(prepared->state)).has_value());
}

}  // namespace
}  // namespace karvo
