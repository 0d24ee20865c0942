#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "core/codecs/candidate_settings.hpp"
#include "core/store/sqlite.hpp"

namespace karvo {

inline constexpr std::array<std::uint16_t, 14> DEFAULT_PORTS = {
    21, 22, 80, 443, 445, 548, 3000, 3389, 5000, 5900, 8000, 8080, 8443, 9000};
// The list earlier versions stored as their default; read as today's default.
inline constexpr std::array<std::uint16_t, 8> LEGACY_DEFAULT_PORTS = {80,   443,  3000, 5000,
                                                                      8000, 8080, 8443, 9000};

core::CandidateSettings default_candidate_settings();

// The stored settings; the defaults when the row is missing or unreadable. The caller holds
// the candidates lock.
core::CandidateSettings load_candidate_settings(core::sqlite::Connection& connection);

// Replaces the stored row; the error is the database's text. The caller holds the lock.
std::expected<void, std::string> save_candidate_settings(core::sqlite::Connection& connection,
                                                         const core::CandidateSettings& settings);

}  // namespace karvo
