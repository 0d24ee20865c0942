#include "src/api/resolve/resolve_vocabulary.hpp"

#include "src/startpage/locale_library.hpp"
#include "src/startpage/locale_vocabulary.hpp"

namespace karvo {

core::ResolveVocabulary request_vocabulary(AppearanceStore& store,
                                           std::optional<std::string_view> accept_language) {
    return locale_vocabulary(load_locale(store, accept_language));
}

}  // namespace karvo
