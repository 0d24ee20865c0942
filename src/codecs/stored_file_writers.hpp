#pragma once

#include <string>
#include <vector>

#include "core/codecs/background_settings.hpp"
#include "core/codecs/candidate_settings.hpp"
#include "core/codecs/locale_file.hpp"
#include "core/codecs/reach_file.hpp"
#include "core/codecs/skin_file.hpp"
#include "core/codecs/tips_file.hpp"
#include "core/json/json_text.hpp"

namespace karvo {

// The texts of the data files, indented by two spaces, keys in declared order; each reads
// back through its reader to the same record. Writing the file is its owner's work.

// Each record: reachability, last_probe_at, last_success_at, failures, target, error (null
// for an absent time or error).
std::string reach_file_text(const core::ReachFile& file);
// first_run_at (left out when absent), dismissed.
std::string tips_file_text(const core::TipsState& state);
// revision, kind, pattern, strength, image (null, or mime, hash, width, height).
std::string background_settings_text(const core::BackgroundSettings& settings);
// id, name, density, light, dark, patterns (left out when empty).
std::string skin_file_text(const core::SkinFile& skin);
// id, name, strings, queries (members in ascending key order).
std::string locale_file_text(const core::LocaleFile& locale);

// The stored candidate settings, compact: enabled, ports, sweep {enabled, at, list, ranges}.
std::string candidate_settings_text(const core::CandidateSettings& settings);

// "patterns": [{"id", "name", "grain" (left out when absent)}].
void write_skin_patterns(JsonRecord& record, const std::vector<core::PatternDef>& patterns);
// The seven colours bg, bg_raise, fg, fg_muted, accent, line, danger.
void write_skin_tokens(JsonRecord& record, const core::Tokens& tokens);

}  // namespace karvo
