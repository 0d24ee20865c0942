/*
 * Defines the SQL batch that creates the store's tables and its one index; every statement is IF
 * NOT EXISTS, so running it on each open leaves existing tables and their rows as they are.
 */
#include "core/store/schema.hpp"

namespace karvo::core {

// A table that already exists keeps its columns, so the capabilities table gets its identities
// column only from kAddIdentitiesColumn, run after this batch. The partial index
// observations_active allows at most one row per (source, fingerprint) whose status is 'active',
// while expired and retracted rows may repeat that pair. Times are TEXT, and the nullable ones
// stand for no time. Capabilities are unique per (entity_id, natural_key), identity keys per
// (class, value) and locators per (entity_id, ip). A service_catalog row inserted without a family
// gets 'dns-sd', with seed and decided 0.
const std::string_view kCreationBatch = R"sql(
CREATE TABLE IF NOT EXISTS meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS observations (
    id TEXT PRIMARY KEY,
    source TEXT NOT NULL,
    fingerprint TEXT NOT NULL,
    first_seen_at TEXT NOT NULL,
    last_seen_at TEXT NOT NULL,
    expires_at TEXT,
    retracted_at TEXT,
    status TEXT NOT NULL CHECK (status IN ('active','expired','retracted')),
    payload TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS observations_active
    ON observations (source, fingerprint) WHERE status = 'active';
CREATE TABLE IF NOT EXISTS observation_support (
    observation_id TEXT NOT NULL,
    subject_kind TEXT NOT NULL,
    subject_id TEXT NOT NULL,
    PRIMARY KEY (observation_id, subject_kind, subject_id)
);
CREATE TABLE IF NOT EXISTS decisions (
    id TEXT PRIMARY KEY,
    at TEXT NOT NULL,
    kind TEXT NOT NULL,
    payload TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS entities (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    display_name TEXT NOT NULL,
    presence TEXT NOT NULL,
    created_at TEXT NOT NULL,
    forgotten_at TEXT,
    absorbed_by TEXT
);
CREATE TABLE IF NOT EXISTS identity_keys (
    class TEXT NOT NULL,
    value TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    PRIMARY KEY (class, value)
);
CREATE TABLE IF NOT EXISTS separations (
    entity_a TEXT NOT NULL,
    entity_b TEXT NOT NULL,
    PRIMARY KEY (entity_a, entity_b)
);
CREATE TABLE IF NOT EXISTS capabilities (
    id TEXT PRIMARY KEY,
    entity_id TEXT NOT NULL,
    natural_key TEXT NOT NULL,
    kind TEXT NOT NULL,
    name TEXT NOT NULL,
    presence TEXT NOT NULL,
    UNIQUE (entity_id, natural_key)
);
CREATE TABLE IF NOT EXISTS endpoints (
    id TEXT PRIMARY KEY,
    capability_id TEXT NOT NULL,
    scheme TEXT NOT NULL,
    service_type TEXT NOT NULL DEFAULT '',
    host TEXT NOT NULL,
    port INTEGER,
    path TEXT,
    scope TEXT NOT NULL,
    locator TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS service_catalog (
    provider_family TEXT NOT NULL DEFAULT 'dns-sd',
    service_type TEXT NOT NULL,
    policy TEXT NOT NULL,
    classifier TEXT,
    launch_scheme TEXT,
    probe_kind TEXT,
    seed INTEGER NOT NULL DEFAULT 0,
    decided INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (provider_family, service_type)
);
CREATE TABLE IF NOT EXISTS service_override (
    entity_id TEXT NOT NULL,
    service_type TEXT NOT NULL,
    policy TEXT NOT NULL,
    PRIMARY KEY (entity_id, service_type)
);
CREATE TABLE IF NOT EXISTS locators (
    entity_id TEXT NOT NULL,
    ip TEXT NOT NULL,
    scope TEXT NOT NULL,
    expires_at TEXT NOT NULL,
    PRIMARY KEY (entity_id, ip)
);
CREATE TABLE IF NOT EXISTS usage (
    capability_id TEXT PRIMARY KEY,
    last_used_at TEXT NOT NULL,
    use_count INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS projection_appearance (
    projection TEXT PRIMARY KEY,
    skin_id TEXT NOT NULL,
    mode TEXT NOT NULL,
    revision INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS projection_locale (
    projection TEXT PRIMARY KEY,
    locale_id TEXT NOT NULL,
    revision INTEGER NOT NULL
);
)sql";

}  // namespace karvo::core
