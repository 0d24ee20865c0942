/*
 * Decides who may control devices, which controls are blocked, and how actions are audited.
 * peer_ip and control_client_allowed test a client's address against configured network prefixes.
 * Control blocks live in a control_blocks table, keyed by the device key plus the capability's
 * natural key, with the adapter name. They are read in bulk for a whole list or checked one
 * capability at a time, and written by delete and put while the caller holds the store's lock.
 * control_audit_line and control_audit_log write one line per action to standard output.
 */
#include "src/control/control_access.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <mutex>

#include "core/base/unicode.hpp"
#include "core/json/json_text.hpp"
#include "src/control/control_text.hpp"
#include "src/names/device_keys.hpp"

namespace karvo {
namespace {

// Compares whole bytes first, then a masked partial byte. For example prefix 20 checks bytes 0 and
// 1 with mask 0xFF, then byte 2 with 0xFF << 4, cut to 0xF0. Prefix 0 matches any address. The
// loop reads prefix / 8 bytes, rounded up, so the prefix must fit in the stored bytes.
bool prefix_matches(const core::IpAddr& network, const core::IpAddr& address, unsigned prefix) {
    const auto& a = network.v6_bytes();  // an IPv4 address uses the first four bytes
    const auto& b = address.v6_bytes();
    for (std::size_t i = 0; prefix > 0; ++i) {
        const unsigned bits = prefix >= 8 ? 8 : prefix;
        const auto mask = static_cast<std::uint8_t>(0xFF << (8 - bits));
        if ((a[i] & mask) != (b[i] & mask)) return false;
        prefix -= bits;
    }
    return true;
}

// Every C0 and C1 control character and DEL as U+FFFD; the rest unchanged.
std::string replace_control_characters(std::string_view text) {
    // The text is first made valid UTF-8, so each lead byte tells the sequence length: under 0x80
    // is 1 byte, under 0xE0 is 2, under 0xF0 is 3, otherwise 4. Each whole sequence is then tested
    // and replaced by U+FFFD as one unit.
    const std::string valid = core::to_valid_utf8(text);
    std::string out;
    std::size_t at = 0;
    while (at < valid.size()) {
        const auto lead = static_cast<unsigned char>(valid[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string_view one = std::string_view(valid).substr(at, length);
        out.append(has_control_character(one) ? "\xEF\xBF\xBD" : one);
        at += length;
    }
    return out;
}

}  // namespace

std::optional<core::IpAddr> peer_ip(const PeerAddress& peer) {
    auto address = core::parse_ip_addr(peer.ip);
    if (!address) return std::nullopt;
    // For example ::ffff:a.b.c.d becomes the IPv4 address a.b.c.d.
    if (auto v4 = address->mapped_v4()) return v4;
    return address;
}

bool control_client_allowed(std::span<const ClientNetwork> clients,
                            const std::optional<core::IpAddr>& client) {
    if (!client) return false;
    core::IpAddr address = *client;
    // The address is mapped again, so the same rule holds for a caller that did not use peer_ip.
    // Families must match, so an IPv4 client is compared only with IPv4 networks.
    if (auto v4 = address.mapped_v4()) address = *v4;
    for (const ClientNetwork& network : clients) {
        if (network.address.family() != address.family()) continue;
        if (prefix_matches(network.address, address, network.prefix)) return true;
    }
    return false;
}

std::string control_block_key(const core::Entity& entity, const core::Capability& capability) {
    return device_key(entity) + "|" + capability.natural_key;
}

std::optional<ControlBlocks> read_control_blocks(const ControlShared& control) {
    if (!control.control_db) return std::nullopt;
    LockedConnection& store = *control.control_db;
    std::scoped_lock lock(store.lock);
    // The lock is held for the whole read, so the set reflects one moment of the table.
    auto stmt = store.connection.prepare("SELECT key, adapter FROM control_blocks");
    if (!stmt) return std::nullopt;
    ControlBlocks blocks;
    for (;;) {
        // A failed step makes the whole read none, which makes every control count as blocked; an
        // empty step ends the table.
        const auto row = stmt->step();
        if (!row) return std::nullopt;
        if (!*row) return blocks;
        auto key = stmt->text(0);
        auto adapter = stmt->text(1);
        // A key or adapter that cannot be read as text also fails the whole read.
        if (!key || !adapter) return std::nullopt;
        blocks.emplace(std::move(*key), std::move(*adapter));
    }
}

bool control_blocked(const std::optional<ControlBlocks>& blocks, const core::Entity& entity,
                     const core::Capability& capability, ControlAdapter adapter) {
    // No readable block list means blocked.
    if (!blocks) return true;
    return blocks->contains(std::pair<std::string, std::string>(
        control_block_key(entity, capability), std::string(control_adapter_text(adapter))));
}

bool control_blocked(const ControlShared& control, const core::Entity& entity,
                     const core::Capability& capability, ControlAdapter adapter) {
    if (!control.control_db) return true;
    const std::string key = control_block_key(entity, capability);
    LockedConnection& store = *control.control_db;
    std::scoped_lock lock(store.lock);
    auto stmt =
        store.connection.prepare("SELECT 1 FROM control_blocks WHERE key = ?1 AND adapter = ?2");
    if (!stmt) return true;
    if (auto bound = stmt->bind_all(key, control_adapter_text(adapter)); !bound) return true;
    const auto row = stmt->step();
    // A failed step counts as blocked, and so does a found row; only a clean "no row" allows
    // control.
    return !row.has_value() || *row;
}

std::expected<void, std::string> delete_control_block(LockedConnection& store,
                                                      const std::string& key) {
    // Removes the key's block whatever adapter it names.
    auto stmt = store.connection.prepare("DELETE FROM control_blocks WHERE key = ?1");
    if (!stmt) return std::unexpected(stmt.error().message);
    if (auto bound = stmt->bind_all(key); !bound) return std::unexpected(bound.error().message);
    if (auto done = stmt->step(); !done) return std::unexpected(done.error().message);
    return {};
}

std::expected<void, std::string> put_control_block(LockedConnection& store, const std::string& key,
                                                   std::string_view adapter,
                                                   const std::string& blocked_at,
                                                   const std::string& blocked_by) {
    // The key is the conflict target, so each key holds at most one block. Putting a block with
    // another adapter replaces the adapter, time and author.
    auto stmt = store.connection.prepare(
        "INSERT INTO control_blocks (key, adapter, blocked_at, blocked_by) VALUES (?1, ?2, ?3, "
        "?4) ON CONFLICT(key) DO UPDATE SET adapter = excluded.adapter, blocked_at = "
        "excluded.blocked_at, blocked_by = excluded.blocked_by");
    if (!stmt) return std::unexpected(stmt.error().message);
    if (auto bound = stmt->bind_all(key, adapter, blocked_at, blocked_by); !bound) {
        return std::unexpected(bound.error().message);
    }
    if (auto done = stmt->step(); !done) return std::unexpected(done.error().message);
    return {};
}

std::string control_audit_line(const core::Capability& capability, ControlAdapter adapter,
                               std::string_view action, const core::Timestamp& at,
                               const std::optional<ControlErrorKind>& error) {
    // The result is "ok" with error "-", or "error" with the error's word. The time is written
    // through json_time_seconds_text.
    return fmt::format(
        "control audit capability={} entity={} adapter={} action={} at={} result={} error={}",
        core::id_text(capability.id), core::id_text(capability.entity_id),
        control_adapter_text(adapter), replace_control_characters(action),
        json_time_seconds_text(at), error ? "error" : "ok",
        error ? control_error_word(*error) : std::string_view("-"));
}

void control_audit_log(const core::Capability& capability, ControlAdapter adapter,
                       std::string_view action, const std::optional<ControlErrorKind>& error) {
    const std::string line =
        control_audit_line(capability, adapter, action, core::Timestamp::now(), error) + "\n";
    // Loops over partial writes. A failed or zero-byte write ends the loop, and the rest of the
    // line is dropped.
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace karvo
