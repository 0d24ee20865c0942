#include "core/text/sort_texts.hpp"

#include <algorithm>

namespace karvo::core {

void sort_strings(std::vector<std::string>& texts) {
    // Equal strings are interchangeable, so an unstable sort gives the same result; it also
    // takes no heap buffer, which a stable sort does on every call (every report's
    // fingerprint sorts its pieces).
    std::sort(texts.begin(), texts.end());
}

void sort_strs(std::vector<std::string_view>& texts) {
    std::stable_sort(texts.begin(), texts.end());
}

std::string join_sorted(std::span<const std::string> texts) {
    std::vector<std::string> sorted(texts.begin(), texts.end());
    sort_strings(sorted);
    std::string out;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0) out.push_back(' ');
        out += sorted[i];
    }
    return out;
}

}  // namespace karvo::core
