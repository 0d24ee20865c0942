/*
 * Checks the control store for a block row matching this capability and adapter, holding the store
 * lock around the statement.
 */
#include "src/control/control_granted.hpp"

#include <mutex>
#include <string>

#include "src/api/names/device_keys.hpp"

namespace karvo {

bool control_granted(const ControlShared& control, const core::Entity& entity,
                     const core::Capability& capability, ControlAdapter adapter) {
    // Without a control store, nothing is granted.
    if (!control.control_db) return false;
    // For device key K and natural key N, the lookup key is "K|N".
    const std::string key = device_key(entity) + "|" + capability.natural_key;
    LockedConnection& store = *control.control_db;
    std::scoped_lock lock(store.lock);
    auto stmt =
        store.connection.prepare("SELECT 1 FROM control_blocks WHERE key = ?1 AND adapter = ?2");
    // A failed prepare or bind denies control instead of allowing it.
    if (!stmt) return false;
    if (auto bound = stmt->bind_all(key, control_adapter_text(adapter)); !bound) return false;
    const auto row = stmt->step();
    // Control is granted only when the step succeeds and reports no matching row; a step error
    // also denies.
    return row.has_value() && !*row;
}

}  // namespace karvo
