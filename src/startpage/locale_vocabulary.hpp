#pragma once

#include "core/resolve/query_words.hpp"
#include "src/startpage/locale_file.hpp"

namespace karvo {

// The search words of a locale: its "queries" words by kind (kinds in byte order, words in
// order, non-texts skipped) and its four group labels, trimmed.
core::ResolveVocabulary locale_vocabulary(const LocaleFile& locale);

}  // namespace karvo
