#pragma once

#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/ip_addr.hpp"
#include "core/base/timestamp.hpp"
#include "core/world/records.hpp"
#include "src/control/control_adapter.hpp"
#include "src/control/control_error.hpp"
#include "src/control/control_shared.hpp"
#include "src/http/http_message.hpp"
#include "src/stores/control_clients.hpp"

namespace karvo {

// The peer's address; an IPv4-mapped IPv6 address is its IPv4 address. None when unknown.
std::optional<core::IpAddr> peer_ip(const PeerAddress& peer);

// Whether a client at `client` may control devices at all.
bool control_client_allowed(std::span<const ClientNetwork> clients,
                            const std::optional<core::IpAddr>& client);

// "{device key}|{natural key}"
std::string control_block_key(const core::Entity& entity, const core::Capability& capability);

// Every (key, adapter) pair of the control blocks, read once for a whole list; none when the
// store is missing or cannot be read, in which case every control counts as blocked.
using ControlBlocks = std::set<std::pair<std::string, std::string>, std::less<>>;
std::optional<ControlBlocks> read_control_blocks(const ControlShared& control);
bool control_blocked(const std::optional<ControlBlocks>& blocks, const core::Entity& entity,
                     const core::Capability& capability, ControlAdapter adapter);

// Whether control of the capability through `adapter` is blocked. Takes the control store's
// lock. A look-up that cannot run counts as a block, so a broken store never opens control.
bool control_blocked(const ControlShared& control, const core::Entity& entity,
                     const core::Capability& capability, ControlAdapter adapter);

// The block statements; the caller holds the store's lock. Errors are the database's text.
std::expected<void, std::string> delete_control_block(LockedConnection& store,
                                                      const std::string& key);
std::expected<void, std::string> put_control_block(LockedConnection& store, const std::string& key,
                                                   std::string_view adapter,
                                                   const std::string& blocked_at,
                                                   const std::string& blocked_by);

// The audit line without its line end. Control characters of the action text are written as
// U+FFFD, so no request can forge a line.
std::string control_audit_line(const core::Capability& capability, ControlAdapter adapter,
                               std::string_view action, const core::Timestamp& at,
                               const std::optional<ControlErrorKind>& error);

// Writes the audit line to standard output in one write.
void control_audit_log(const core::Capability& capability, ControlAdapter adapter,
                       std::string_view action, const std::optional<ControlErrorKind>& error);

}  // namespace karvo
