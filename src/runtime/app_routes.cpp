/*
 * Builds the handler map from the shared state; the map it returns holds no handlers.
 */
#include "src/runtime/app_routes.hpp"

namespace karvo {

HandlerMap app_handlers(const AppState& /*state*/) {
    HandlerMap handlers;
    return handlers;
}

}  // namespace karvo
