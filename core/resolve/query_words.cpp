/*
 * Both vocabulary setters pass their lists through normalized, which takes the list by value,
 * rewrites each text in place and then erases the empty ones. std::erase_if keeps the relative
 * order of the remaining words, so their order of trial is preserved.
 */
#include "core/resolve/query_words.hpp"

#include <vector>

#include "core/base/unicode.hpp"

namespace karvo::core {
namespace {

template <class Value>
std::vector<std::pair<std::string, Value>> normalized(
    std::vector<std::pair<std::string, Value>> words) {
    for (auto& [text, value] : words) text = unicode_lowercase(trim_white_space(text));
    std::erase_if(words, [](const auto& w) { return w.first.empty(); });
    return words;
}

}  // namespace

void ResolveVocabulary::set_kind_query_words(KindQueryWords words) {
    kind_words_ = normalized(std::move(words));
}

void ResolveVocabulary::set_group_query_words(GroupQueryWords words) {
    group_words_ = normalized(std::move(words));
}

}  // namespace karvo::core
