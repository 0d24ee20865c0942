/*
 * Scans the locators once, keeping the smallest scope by enum order, so ties keep the first.
 */
#include "core/facts/observed_facts.hpp"

namespace karvo::core {

AddressScope best_scope(std::span<const LocatorFact> locators) {
    if (locators.empty()) return AddressScope::Lan;
    AddressScope best = locators.front().scope;
    for (const auto& l : locators) {
        if (l.scope < best) best = l.scope;
    }
    return best;
}

}  // namespace karvo::core
