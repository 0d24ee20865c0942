/*
 * Builds the search vocabulary of a locale from two sources: each query kind's word list, tagged
 * with the parsed capability kind, and four group labels from the locale's strings, each tagged
 * with its query group. Kinds that are not locale query kinds, that do not parse, or whose value
 * is not an array are skipped, as are blank labels.
 */
#include "src/startpage/locale_vocabulary.hpp"

#include <array>
#include <utility>

#include "core/base/enums.hpp"
#include "core/base/unicode.hpp"
#include "src/startpage/locale_keys.hpp"

namespace karvo {

namespace {

// Each strings key whose text names a query group, paired with that group.
constexpr std::array<std::pair<std::string_view, core::QueryGroup>, 4> GROUP_WORD_KEYS = {{
    {"group.storage", core::QueryGroup::Storage},
    {"group.development", core::QueryGroup::Development},
    {"group.network", core::QueryGroup::Network},
    {"group.home", core::QueryGroup::Home},
}};

}  // namespace

core::ResolveVocabulary locale_vocabulary(const LocaleFile& locale) {
    core::KindQueryWords kinds;
    for (const auto& [kind_text, words] : locale.queries) {
        if (!is_locale_query_kind(kind_text) || !words.is_array()) continue;
        const auto kind = core::parse_capability_kind(kind_text);
        // A kind can pass is_locale_query_kind yet fail core parsing; such a kind contributes no
        // words.
        if (!kind) continue;
        for (const auto& word : words) {
            // Words are added as stored, without the trimming the group labels below get.
            if (word.is_string()) kinds.emplace_back(word.get<std::string>(), *kind);
        }
    }
    core::GroupQueryWords groups;
    for (const auto& [key, group] : GROUP_WORD_KEYS) {
        const auto found = locale.strings.find(std::string(key));
        if (found == locale.strings.end() || !found->second.is_string()) continue;
        const std::string_view label =
            core::trim_white_space(found->second.get_ref<const std::string&>());
        // A missing, non-text or blank label adds no group word.
        if (!label.empty()) groups.emplace_back(std::string(label), group);
    }
    core::ResolveVocabulary vocabulary;
    vocabulary.set_kind_query_words(std::move(kinds));
    vocabulary.set_group_query_words(std::move(groups));
    return vocabulary;
}

}  // namespace karvo
