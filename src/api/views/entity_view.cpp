#include "src/api/views/entity_view.hpp"

namespace karvo {

JsonValue entity_json(const core::Entity& /*entity*/) {
    return JsonValue::object();
}

}  // namespace karvo
