#include "core/text/sort_texts.hpp"

#include <algorithm>

namespace karvo::core {

void sort_strings(std::vector<std::string>& texts) {
    std::stable_sort(texts.begin(), texts.end());
}

void sort_strs(std::vector<std::string_view>& texts) {
    std::stable_sort(texts.begin(), texts.end());
}

}  // namespace karvo::core
