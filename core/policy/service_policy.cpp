/*
 * Keeps one process-wide service policy behind a mutex, together with a generation counter.
 * install_service_policy normalises every type before taking the lock, then swaps the new policy
 * in and bumps the counter. is_service_denied and has_service_override read the policy under the
 * same lock, and the test reset clears it and also bumps the counter.
 */
#include "core/policy/service_policy.hpp"

#include <cstdint>
#include <mutex>

#include "core/text/service_types.hpp"

namespace karvo::core {
namespace {

struct PolicySlot {
    std::mutex lock;
    std::optional<InstalledServicePolicy> policy;
    std::uint64_t generation = 0;
};

PolicySlot& policy_slot() {
    static PolicySlot instance;
    return instance;
}

}  // namespace

void install_service_policy(std::vector<std::string> denied,
                            std::vector<ServiceOverridePolicy> overrides) {
    // Built before the lock is taken so that readers only wait for the exchange.
    std::optional<InstalledServicePolicy> next(std::in_place);
    for (const auto& type : denied) next->denied.insert(normalize_service_type(type));
    for (auto& o : overrides) {
        next->overrides.insert_or_assign({o.entity, normalize_service_type(o.service_type)},
                                         o.denied);
    }
    {
        std::lock_guard guard(policy_slot().lock);
        policy_slot().policy.swap(next);
        ++policy_slot().generation;
    }
    // The previous policy, now in `next`, is released outside the lock.
}

bool is_service_denied(std::optional<EntityId> entity, std::string_view service_type) {
    if (service_type.empty()) return false;
    // The key, including normalisation, is built before locking. When entity is absent, the
    // default id only fills the pair, and the override map is never consulted.
    std::pair<EntityId, std::string> key{entity.value_or(EntityId{}),
                                         normalize_service_type(service_type)};
    std::lock_guard guard(policy_slot().lock);
    const auto& policy = policy_slot().policy;
    if (!policy) return false;
    if (entity) {
        if (auto it = policy->overrides.find(key); it != policy->overrides.end()) {
            return it->second;
        }
    }
    return policy->denied.contains(key.second);
}

bool has_service_override(EntityId entity) {
    std::lock_guard guard(policy_slot().lock);
    const auto& policy = policy_slot().policy;
    if (!policy) return false;
    // The empty type sorts first, so the first key at or after it tells.
    const auto it = policy->overrides.lower_bound({entity, std::string()});
    return it != policy->overrides.end() && it->first.first == entity;
}

void reset_service_policy_for_tests() {
    // old is declared before the guard, so the lock is released before the previous policy is
    // destroyed.
    std::optional<InstalledServicePolicy> old;
    std::lock_guard guard(policy_slot().lock);
    policy_slot().policy.swap(old);
    ++policy_slot().generation;
}

std::uint64_t service_policy_generation() {
    std::lock_guard guard(policy_slot().lock);
    return policy_slot().generation;
}

}  // namespace karvo::core
