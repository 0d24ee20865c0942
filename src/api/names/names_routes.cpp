/*
 * Serves GET and PUT for three key-to-text tables kept in the names database. Each GET reads one
 * table under the connection lock and returns it as a JSON object. Each PUT parses and checks its
 * body, writes or removes one row and re-reads the table under a single hold of the lock, then
 * broadcasts an entity.upsert notice. One table of function pointers binds both routes per path,
 * and the coroutine wrappers copy what they use.
 */
#include "src/api/names/names_routes.hpp"

#include <cstdio>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "src/api/names/name_input.hpp"
#include "src/http/body_decoding.hpp"
#include "src/http/error_replies.hpp"
#include "src/http/json_reply.hpp"
#include "src/names/name_keys.hpp"
#include "src/names/names_store.hpp"

namespace karvo {
namespace {

using ReadTable = std::expected<NamesMap, std::string> (*)(core::sqlite::Connection&);
using WriteRow = std::expected<void, std::string> (*)(core::sqlite::Connection&, std::string_view,
                                                      const std::optional<std::string>&);

// Every 400 here carries a machine code such as bad_key beside the human message.
Response bad_request(std::string code, std::string message) {
    return api_error_reply(ApiError{400, std::move(code), std::move(message), {}, {}});
}

Response bad_body() {
    return bad_request_reply("请求不是合法的 JSON");
}

// The six routes share one log prefix, whichever table failed.
Response internal_error(std::string_view error) {
    // Only the log line carries the database error; the client always gets the fixed internal
    // message.
    const std::string line = "device names: " + std::string(error) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return api_error_reply(ApiError{500, "internal", "内部错误", {}, {}});
}

JsonValue map_value(const NamesMap& map) {
    JsonValue object = JsonValue::object();
    // Each map entry becomes one member named by its key.
    for (const auto& [key, value] : map) object[key] = value;
    return object;
}

Response get_table(LockedConnection& names, ReadTable read, std::string_view member) {
    std::expected<NamesMap, std::string> map;
    {
        // The lock covers only the read; the reply is built after it is released.
        std::scoped_lock lock(names.lock);
        map = read(names.connection);
    }
    if (!map) return internal_error(map.error());
    JsonValue body = JsonValue::object();
    body[std::string(member)] = map_value(*map);
    return json_reply(200, body);
}

// Writes (or removes) the row and re-reads the table under one hold of the lock, so the answer
// holds this change and every earlier one; announces the change only after a full success.
Response store_and_answer(const NamesRouteDeps& deps, const std::string& key,
                          const std::optional<std::string>& value, WriteRow write, ReadTable read,
                          std::string_view member) {
    std::expected<NamesMap, std::string> map;
    {
        std::scoped_lock lock(deps.names->lock);
        // A failed write skips the re-read and puts the write error into map, so both failures
        // take the same 500 path.
        if (auto written = write(deps.names->connection, key, value); !written) {
            map = std::unexpected(std::move(written.error()));
        } else {
            map = read(deps.names->connection);
        }
    }
    if (!map) return internal_error(map.error());
    // The world did not change, so neither does its revision; the notice only makes the
    // browsers reload.
    WorldEvent notice;
    notice.kind = "entity.upsert";
    // Without a revision function the notice carries 0.
    notice.revision = deps.revision ? deps.revision() : 0;
    deps.events.send(std::move(notice));
    JsonValue body = JsonValue::object();
    body["key"] = key;
    body[std::string(member)] = map_value(*map);
    return json_reply(200, body);
}

using Normalize = std::optional<std::string> (*)(std::string_view);

Response put_name(const NamesRouteDeps& deps, std::string_view body, Normalize normalize,
                  std::string_view bad_key_message, WriteRow write, ReadTable read) {
    auto input = read_name_input(body);
    if (!input) return bad_body();
    // The normalized key, not the submitted one, is stored and echoed back; a key that normalize
    // rejects answers 400 before anything is written.
    auto key = normalize(input->key);
    if (!key) return bad_request("bad_key", std::string(bad_key_message));
    // Checked only after the key, so a body with both a bad key and a bad name answers bad_key.
    auto name = validate_name(input->name);
    if (!name) return bad_request("bad_name", std::move(name.error()));
    return store_and_answer(deps, *key, *name, write, read, "names");
}

using GetRoute = Response (*)(LockedConnection&);
using PutRoute = Response (*)(const NamesRouteDeps&, std::string_view);

// Coroutines take their arguments by value, so nothing they use lives in the handler object.
boost::asio::awaitable<Response> run_names_get(SharedConnection names, GetRoute get) {
    co_return get(*names);
}

// The body string is owned by the coroutine frame, so the string_view given to put stays valid
// while it runs.
boost::asio::awaitable<Response> run_put(NamesRouteDeps deps, PutRoute put, std::string body) {
    co_return put(deps, body);
}

}  // namespace

Response get_device_names(LockedConnection& names) {
    return get_table(names, read_device_names, "names");
}

Response get_capability_names(LockedConnection& names) {
    return get_table(names, read_capability_names, "names");
}

Response get_device_groups(LockedConnection& names) {
    return get_table(names, read_device_groups, "groups");
}

Response put_device_names(const NamesRouteDeps& deps, std::string_view body) {
    // Device names and capability names differ only in the key rule, its message and the table
    // functions.
    return put_name(deps, body, normalize_name_key,
                    "别名键要写成 mac:、udn:、site:、host:、ip: 或 entity: 开头", set_device_name,
                    read_device_names);
}

Response put_capability_names(const NamesRouteDeps& deps, std::string_view body) {
    return put_name(deps, body, normalize_capability_name_key,
                    "能力别名键要写成 <设备键>|<协议>:<端口>，例如 mac:aa:bb:cc:dd:ee:ff|https:443",
                    set_capability_name, read_capability_names);
}

Response put_device_groups(const NamesRouteDeps& deps, std::string_view body) {
    // Same order of checks as put_name, but with the device key rule, validate_group and the
    // groups table.
    auto input = read_group_input(body);
    if (!input) return bad_body();
    auto key = normalize_name_key(input->key);
    if (!key) {
        return bad_request("bad_key", "设备键要写成 mac:、udn:、site:、host:、ip: 或 entity: 开头");
    }
    auto group = validate_group(input->group);
    if (!group) return bad_request("bad_group", std::move(group.error()));
    return store_and_answer(deps, *key, *group, set_device_group, read_device_groups, "groups");
}

// One row per path binds both its GET and its PUT.
void add_names_routes(HandlerMap& handlers, const NamesRouteDeps& deps) {
    const struct {
        std::string_view path;
        GetRoute get;
        PutRoute put;
    } routes[] = {
        {"/api/device-names", get_device_names, put_device_names},
        {"/api/capability-names", get_capability_names, put_capability_names},
        {"/api/device-groups", get_device_groups, put_device_groups},
    };
    for (const auto& route : routes) {
        const std::string path(route.path);
        // The GET handler captures only the shared connection, not the whole deps.
        handlers[{"GET", path}] = {
            [names = deps.names, get = route.get](Request&) { return run_names_get(names, get); }, false,
            std::nullopt};
        // The request body is moved into the coroutine, leaving the Request's body empty.
        handlers[{"PUT", path}] = {[deps, put = route.put](Request& request) {
                                       return run_put(deps, put, std::move(request.body));
                                   },
                                   true, std::nullopt};
    }
}

}  // namespace karvo
