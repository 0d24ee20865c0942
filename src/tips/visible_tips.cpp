#include "src/tips/visible_tips.hpp"

namespace karvo {

// The tips feature fills this from AppState::tips_state; until then no tip is shown.
JsonValue visible_tips(const AppState& /*state*/) {
    return JsonValue::array();
}

}  // namespace karvo
