/*
 * Turns stored records into JSON text: reachability, tips, background, skin, locale and candidate
 * settings. Each *_text function builds a JsonRecord object field by field through the
 * json_write_* helpers. It then hands the root to write_json_pretty, except the candidate
 * settings, which go through the compact write_json. Skin files share write_skin_tokens and
 * write_skin_patterns, and tokens_record wraps one token set in its own object. Small helpers turn
 * optional text into null and a string-keyed member map into an object.
 */
#include "src/codecs/stored_file_writers.hpp"

#include "src/http/json_reply.hpp"

namespace karvo {

namespace {

// An absent text becomes JSON null instead of a missing key, so the key is always written.
JsonRecord optional_text_record(const std::optional<std::string>& text) {
    return text ? JsonRecord(*text) : JsonRecord(nullptr);
}

JsonRecord tokens_record(const core::Tokens& tokens) {
    JsonRecord record = JsonRecord::object();
    write_skin_tokens(record, tokens);
    return record;
}

// A std::map walks its keys in ascending order, which fixes the order of the members in the text.
// Each stored JSON value is wrapped as a JsonRecord under its own key.
JsonRecord members_record(const std::map<std::string, nlohmann::json>& members) {
    JsonRecord record = JsonRecord::object();
    for (const auto& [key, value] : members) record[key] = JsonRecord(value);
    return record;
}

}  // namespace

std::string reach_file_text(const core::ReachFile& file) {
    JsonRecord records = JsonRecord::object();
    // One object per map entry, keyed by the map key, in the map's ascending key order.
    for (const auto& [key, r] : file.records) {
        JsonRecord record = JsonRecord::object();
        json_write_str_entry(record, "reachability", core::reachability_text(r.reachability));
        json_write_time_entry(record, "last_probe_at", r.last_probe_at);
        json_write_time_entry(record, "last_success_at", r.last_success_at);
        json_write_number_entry(record, "failures", r.failures);
        json_write_str_entry(record, "target", r.target);
        // The error key is always present and holds null when there is no error.
        record["error"] = optional_text_record(r.error);
        records[key] = std::move(record);
    }
    JsonRecord root = JsonRecord::object();
    root["records"] = std::move(records);
    return write_json_pretty(root);
}

std::string tips_file_text(const core::TipsState& state) {
    JsonRecord root = JsonRecord::object();
    // The key is left out entirely when no first run is known, unlike the reach file, which writes
    // null.
    if (state.first_run_at) json_write_time_entry(root, "first_run_at", state.first_run_at);
    root["dismissed"] = state.dismissed;
    return write_json_pretty(root);
}

std::string background_settings_text(const core::BackgroundSettings& settings) {
    JsonRecord root = JsonRecord::object();
    root["revision"] = settings.revision;
    json_write_str_entry(root, "kind", settings.kind);
    json_write_str_entry(root, "pattern", settings.pattern);
    json_write_number_entry(root, "strength", settings.strength);
    // The image key is always written, as an object when an image is set and as null otherwise.
    if (settings.image) {
        JsonRecord image = JsonRecord::object();
        json_write_str_entry(image, "mime", settings.image->mime);
        json_write_str_entry(image, "hash", settings.image->hash);
        // The width and height go through the integer writer, not the number writer used for
        // strength.
        json_write_int_entry(image, "width", settings.image->width);
        json_write_int_entry(image, "height", settings.image->height);
        root["image"] = std::move(image);
    } else {
        root["image"] = nullptr;
    }
    return write_json_pretty(root);
}

void write_skin_tokens(JsonRecord& record, const core::Tokens& tokens) {
    json_write_str_entry(record, "bg", tokens.bg);
    json_write_str_entry(record, "bg_raise", tokens.bg_raise);
    json_write_str_entry(record, "fg", tokens.fg);
    json_write_str_entry(record, "fg_muted", tokens.fg_muted);
    json_write_str_entry(record, "accent", tokens.accent);
    json_write_str_entry(record, "line", tokens.line);
    json_write_str_entry(record, "danger", tokens.danger);
}

void write_skin_patterns(JsonRecord& record, const std::vector<core::PatternDef>& patterns) {
    JsonRecord list = JsonRecord::array();
    for (const auto& pattern : patterns) {
        JsonRecord item = JsonRecord::object();
        json_write_str_entry(item, "id", pattern.id);
        JsonRecord names = JsonRecord::object();
        // The name becomes an object keyed by language, holding that language's text.
        for (const auto& [language, text] : pattern.name) names[language] = text;
        item["name"] = std::move(names);
        // The grain key is added only when the pattern has one.
        if (pattern.grain) item["grain"] = *pattern.grain;
        list.push_back(std::move(item));
    }
    // Assigning replaces any "patterns" key the record already held.
    record["patterns"] = std::move(list);
}

std::string skin_file_text(const core::SkinFile& skin) {
    JsonRecord root = JsonRecord::object();
    json_write_str_entry(root, "id", skin.id);
    json_write_str_entry(root, "name", skin.name);
    json_write_str_entry(root, "density", core::density_text(skin.density));
    // The light and dark sets are each written as a nested object with the same seven keys.
    root["light"] = tokens_record(skin.light);
    root["dark"] = tokens_record(skin.dark);
    // An empty list is the same as no list, and is stored without the key.
    if (!skin.patterns.empty()) write_skin_patterns(root, skin.patterns);
    return write_json_pretty(root);
}

std::string locale_file_text(const core::LocaleFile& locale) {
    JsonRecord root = JsonRecord::object();
    json_write_str_entry(root, "id", locale.id);
    json_write_str_entry(root, "name", locale.name);
    root["strings"] = members_record(locale.strings);
    root["queries"] = members_record(locale.queries);
    return write_json_pretty(root);
}

std::string candidate_settings_text(const core::CandidateSettings& settings) {
    JsonRecord sweep = JsonRecord::object();
    json_write_bool_entry(sweep, "enabled", settings.sweep.enabled);
    json_write_str_entry(sweep, "at", settings.sweep.at);
    // The list is left out when absent; absent ranges are written as null.
    if (settings.sweep.list) json_write_opt_entry(sweep, "list", settings.sweep.list);
    json_write_opt_entry(sweep, "ranges", settings.sweep.ranges);
    JsonRecord root = JsonRecord::object();
    json_write_bool_entry(root, "enabled", settings.enabled);
    // The ports value is assigned directly, with no entry helper.
    root["ports"] = settings.ports;
    root["sweep"] = std::move(sweep);
    // This is the only writer here that produces compact text rather than indented text.
    return write_json(root);
}

}  // namespace karvo
