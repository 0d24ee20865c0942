#pragma once

// Server-chosen pins of manual entries ("capability") and of hosts made for them ("host"),
// recorded in manual_pins when handed out and never reused.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/sqlite.hpp"
#include "src/startpage/pin_rows.hpp"

namespace karvo {

inline constexpr std::string_view kCapabilityPin = "capability";
inline constexpr std::string_view kHostPin = "host";

// A fresh random UUID text, or the random source's error.
using PinDraw = std::function<std::expected<std::string, std::string>()>;

// Draws a pin and records it as live; a pin already in the table is drawn again, up to eight
// times in all ("pin 分配失败"). The caller holds the connection's lock.
std::expected<std::string, std::string> allocate_manual_pin(core::sqlite::Connection& db,
                                                            std::string_view kind);
std::expected<std::string, std::string> allocate_manual_pin(core::sqlite::Connection& db,
                                                            std::string_view kind,
                                                            const PinDraw& draw);

// Whether the pin is a live pin of the kind; a missing row is false.
std::expected<bool, std::string> is_live_manual_pin(core::sqlite::Connection& db,
                                                    std::string_view pin, std::string_view kind);

// Sets retired_at of a live pin; an unknown or retired pin changes nothing.
std::expected<void, std::string> retire_manual_pin_row(core::sqlite::Connection& db,
                                                       std::string_view pin);

// The start-page pins without those whose locator "manual:<pin>" names a retired pin. Unknown
// pins, pins of other targets and pins whose test fails are kept.
std::vector<PinRecord> drop_retired_manual_pins(core::sqlite::Connection& db,
                                                std::vector<PinRecord> pins);

}  // namespace karvo
