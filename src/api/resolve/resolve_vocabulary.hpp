#pragma once

#include <optional>
#include <string_view>

#include "core/resolve/query_words.hpp"
#include "src/startpage/appearance_store.hpp"

namespace karvo {

// The query words of the locale one resolve request selects: the stored locale choice, else
// the first of the accept-language ranges that names a locale, else the built-in "en". The
// caller holds the appearance store's lock. Never fails.
core::ResolveVocabulary request_vocabulary(AppearanceStore& store,
                                           std::optional<std::string_view> accept_language);

}  // namespace karvo
