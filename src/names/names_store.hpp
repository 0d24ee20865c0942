#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/sqlite.hpp"
#include "src/names/names_map.hpp"
#include "src/stores/app_connection.hpp"

namespace karvo {

// Reads and writes of the three names tables. Each runs its statement on a connection whose
// lock the caller holds and fails with the database's error text.

std::expected<NamesMap, std::string> read_device_names(core::sqlite::Connection& connection);
std::expected<NamesMap, std::string> read_capability_names(core::sqlite::Connection& connection);
std::expected<NamesMap, std::string> read_device_groups(core::sqlite::Connection& connection);

// With a value the row is inserted or replaced (stamped with the current time); without one it
// is deleted, and deleting a missing row succeeds. The arguments are not checked: callers pass
// normal keys, checked names and known group ids.
std::expected<void, std::string> set_device_name(core::sqlite::Connection& connection,
                                                 std::string_view key,
                                                 const std::optional<std::string>& name);
std::expected<void, std::string> set_capability_name(core::sqlite::Connection& connection,
                                                     std::string_view key,
                                                     const std::optional<std::string>& name);
std::expected<void, std::string> set_device_group(core::sqlite::Connection& connection,
                                                  std::string_view key,
                                                  const std::optional<std::string>& group);

// For the views: take the lock, read, and on failure print "device names: {error}" (or its
// capability-names and device-groups twin) to standard error and give an empty map, so the
// view still answers.
NamesMap load_device_names(LockedConnection& names);
NamesMap load_capability_names(LockedConnection& names);
NamesMap load_device_groups(LockedConnection& names);

}  // namespace karvo
