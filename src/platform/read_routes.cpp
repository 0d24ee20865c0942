/*
 * Reads the route file whole and hands its text to the core parser; a failed open or read gives no
 * rows.
 */
#include "src/platform/read_routes.hpp"

#include <fstream>
#include <sstream>

namespace karvo {

std::vector<core::RouteRow> read_routes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return {};
    return core::parse_route_table(text.str());
}

}  // namespace karvo
