#include "src/api/resolve/resolve_vocabulary.hpp"

namespace karvo {

core::ResolveVocabulary request_vocabulary(AppearanceStore& /*store*/,
                                           std::optional<std::string_view> /*accept_language*/) {
    return core::ResolveVocabulary{};
}

}  // namespace karvo
