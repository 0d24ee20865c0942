#include "src/update/update_offer.hpp"

namespace karvo {

// The update check fills the offer; until it runs nothing is pending.
JsonValue update_offer_json() {
    return nullptr;
}

}  // namespace karvo
