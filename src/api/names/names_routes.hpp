#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "src/actor/world_messages.hpp"
#include "src/async/broadcast.hpp"
#include "src/http/http_message.hpp"
#include "src/http/route_table.hpp"
#include "src/stores/app_connection.hpp"

namespace karvo {

// The revision of the world snapshot published now; 0 before the first publication.
using CurrentRevision = std::function<std::uint64_t()>;

struct NamesRouteDeps {
    SharedConnection names;              // the names connection
    BroadcastSender<WorldEvent> events;  // the world event broadcast
    CurrentRevision revision;
};

// GET: 200 {"names": map} or {"groups": map}; 500 "internal" when the table cannot be read.
Response get_device_names(LockedConnection& names);
Response get_capability_names(LockedConnection& names);
Response get_device_groups(LockedConnection& names);

// PUT: checks the body, then the key, then the name or group (400 at the first failure,
// nothing touched); stores or removes the row and re-reads the table under one hold of the
// lock; then sends a bare "entity.upsert" at the current revision and answers 200
// {"key": normal key, "names" or "groups": map}. A database failure answers 500 "internal"
// and sends nothing.
Response put_device_names(const NamesRouteDeps& deps, std::string_view body);
Response put_capability_names(const NamesRouteDeps& deps, std::string_view body);
Response put_device_groups(const NamesRouteDeps& deps, std::string_view body);

// Binds GET and PUT of /api/device-names, /api/capability-names and /api/device-groups.
void add_names_routes(HandlerMap& handlers, const NamesRouteDeps& deps);

}  // namespace karvo
