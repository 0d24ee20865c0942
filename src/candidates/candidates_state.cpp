#include "src/candidates/candidates_state.hpp"

namespace karvo {

void cache_page_signature(CandidatesState& state, std::int64_t id, PageSignature signature,
                          const core::Timestamp& at) {
    state.signatures.insert_or_assign(id, std::make_pair(std::move(signature), at));
}

}  // namespace karvo
