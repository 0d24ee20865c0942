#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace karvo::core {

// Sort by the UTF-8 bytes taken as unsigned numbers, a prefix first (which is also code point
// order). std::char_traits<char> already compares bytes as unsigned. Equal views keep their
// order.
void sort_strings(std::vector<std::string>& texts);
void sort_strs(std::vector<std::string_view>& texts);

// A sorted copy of the texts joined with one space between neighbours; repeats stay.
std::string join_sorted(std::span<const std::string> texts);

}  // namespace karvo::core
