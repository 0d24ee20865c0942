/*
 * Keeps one process-wide service catalog behind a mutex. Install swaps in a new row list, lookups
 * scan it in order under the same lock, and the test reset swaps in an empty optional. An empty
 * optional is how "nothing installed" is told apart from an installed catalog that has no matching
 * row.
 */
#include "core/policy/service_catalog.hpp"

#include <mutex>

namespace karvo::core {
namespace {

struct CatalogSlot {
    std::mutex lock;
    std::optional<std::vector<ServiceCatalogRow>> rows;
};

CatalogSlot& catalog_slot() {
    static CatalogSlot instance;
    return instance;
}

}  // namespace

void install_service_catalog(std::vector<ServiceCatalogRow> rows) {
    std::optional<std::vector<ServiceCatalogRow>> next(std::move(rows));
    {
        std::lock_guard guard(catalog_slot().lock);
        catalog_slot().rows.swap(next);
    }
    // The previous rows, now in `next`, are released outside the lock.
}

ServiceCatalogLookup find_service_catalog_row(std::string_view normalized_type) {
    std::lock_guard guard(catalog_slot().lock);
    const auto& rows = catalog_slot().rows;
    if (!rows) return {};
    for (const auto& row : *rows) {
        if (row.service_type == normalized_type) return {true, row};
    }
    return {true, std::nullopt};
}

void reset_service_catalog_for_tests() {
    std::optional<std::vector<ServiceCatalogRow>> old;
    // old is declared before the guard, so the lock is released first and the previous rows are
    // destroyed outside it.
    std::lock_guard guard(catalog_slot().lock);
    catalog_slot().rows.swap(old);
}

}  // namespace karvo::core
