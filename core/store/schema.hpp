#pragma once

#include <cstdint>
#include <string_view>

namespace karvo::core {

// The schema version this program creates, migrates to and writes; the highest it opens.
inline constexpr std::uint32_t SCHEMA_VERSION = 9;
// The version of the world's derivation rules; a stored world of another version is rebuilt.
inline constexpr std::uint32_t POLICY_VERSION = 2;

// The tables and the index created on every open, in creation order, as one batch.
extern const std::string_view kCreationBatch;

// Run on every open after the batch; on a file that already has the column each fails with the
// duplicate-column error, which opening ignores.
inline constexpr std::string_view kAddServiceTypeColumn =
    "ALTER TABLE endpoints ADD COLUMN service_type TEXT NOT NULL DEFAULT ''";
inline constexpr std::string_view kAddIdentitiesColumn =
    "ALTER TABLE capabilities ADD COLUMN identities TEXT NOT NULL DEFAULT ''";

}  // namespace karvo::core
