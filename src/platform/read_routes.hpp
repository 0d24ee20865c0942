#pragma once

#include <filesystem>
#include <vector>

#include "core/facts/route_table.hpp"

namespace karvo {

// The directly connected IPv4 routes of the kernel's table; none when it cannot be read.
// Tests point `path` at a file of their own.
std::vector<core::RouteRow> read_routes(const std::filesystem::path& path = "/proc/net/route");

}  // namespace karvo
