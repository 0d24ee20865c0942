#pragma once

// Writes zip archives that depend on their contents alone: deflate level 6, every time stamp
// 1980-01-01 00:00, made on Unix with mode 0644, no extra fields, no comment. The same members
// give the same bytes.

#include <string>
#include <string_view>
#include <vector>

namespace karvo::core::zip {

struct ZipMember {
    std::string name;
    std::string data;
};

// The members in the given order.
std::string write_zip(const std::vector<ZipMember>& members);

}  // namespace karvo::core::zip
