/*
 * Tests the device-name, capability-name and device-group routes over a names database from the
 * NamesDb fixture. The bound handlers are called directly, and once through a real loopback
 * server. Each successful write should be announced on a world-event broadcast, tagged with the
 * revision the deps callback returns at that moment. sent() drains those announcements, so each
 * test checks exactly which writes went out. Refusals and database failures must leave the tables
 * and the broadcast untouched.
 */
#include "src/api/names/names_routes.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>
#include <thread>

#include "src/http/server.hpp"
#include "src/names/names_store.hpp"
#include "tests/src/names/names_test_db.hpp"

using namespace karvo;
using nlohmann::json;

class NamesRoutes : public karvo::testing::NamesDb {
  protected:
    void SetUp() override {
        NamesDb::SetUp();
        // The callback reads the revision member when called, so assigning revision later changes
        // what later announcements carry, as the removal test does with 0.
        deps = NamesRouteDeps{names, events, [this] { return revision; }};
        add_names_routes(handlers, deps);
    }

    // Runs the bound handler as the server would.
    Response call(const std::string& method, const std::string& path, std::string body = "") {
        Request request;
        request.method = method;
        request.path = path;
        request.body = std::move(body);
        boost::asio::io_context io;
        auto answer = boost::asio::co_spawn(io, handlers.at({method, path}).handler(request),
                                            boost::asio::use_future);
        // run() returns once the handler's coroutine finishes, so get() then yields its response
        // or rethrows what it threw.
        io.run();
        return answer.get();
    }

    // The events sent since the last look, as "{kind} {revision}" and " with ids" if any.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        while (auto e = listener.try_recv()) {
            // An event counts as "with ids" when any of entity_id, capability_id or absorbed_by is
            // set; every announcement these tests expect has none.
            const bool ids = e->entity_id || e->capability_id || e->absorbed_by;
            out.push_back(e->kind + " " + std::to_string(e->revision) + (ids ? " with ids" : ""));
        }
        return out;
    }

    // events is declared before listener, so it exists when listener subscribes. The subscription
    // is made at construction, before any call, so no announcement is missed.
    BroadcastSender<WorldEvent> events = make_broadcast<WorldEvent>(kWorldEventCapacity);
    BroadcastReceiver<WorldEvent> listener = events.subscribe();
    std::uint64_t revision = 17;
    NamesRouteDeps deps;
    HandlerMap handlers;
};

namespace {

json names_body(const Response& r) {
    return json::parse(r.body);
}

}  // namespace

TEST_F(NamesRoutes, PutDeviceNameStoresTrimmedAndAnnounces) {
    // The key's prefix and hex digits are lowercased, dashes become colons and surrounding spaces
    // go, while the name is only trimmed. The answer echoes the normalized key with the whole
    // table.
    const Response r = call("PUT", "/api/device-names",
                            R"({"key":"  MAC:AA-BB-CC-DD-EE-FF ","name":"  Living room TV  "})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.body, R"({"key":"mac:aa:bb:cc:dd:ee:ff","names":{"mac:aa:bb:cc:dd:ee:ff":)"
                      R"("Living room TV"}})");
    EXPECT_EQ(sent(), std::vector<std::string>{"entity.upsert 17"});

    // The answer carries the whole table, in key order.
    call("PUT", "/api/device-names", R"({"key":"entity:+0042","name":"Printer"})");
    EXPECT_EQ(names_body(call("GET", "/api/device-names")),
              json::parse(R"({"names":{"entity:42":"Printer",)"
                          R"("mac:aa:bb:cc:dd:ee:ff":"Living room TV"}})"));
}

TEST_F(NamesRoutes, RemovalsSucceedAndAnnounce) {
    const std::string removals[] = {
        R"({"key":"mac:aabbccddeeff","name":null})",
        R"({"key":"mac:aabbccddeeff","name":""})",
        R"({"key":"mac:aabbccddeeff","name":"  "})",
        R"({"key":"mac:aabbccddeeff"})",
    };
    // Each removal form follows a fresh write, so every case removes a row that exists. A null,
    // empty or blank name, or no name at all, each empties the table.
    for (const auto& body : removals) {
        ASSERT_EQ(
            call("PUT", "/api/device-names", R"({"key":"mac:aabbccddeeff","name":"TV"})").status,
            200);
        const Response r = call("PUT", "/api/device-names", body);
        EXPECT_EQ(r.status, 200) << body;
        EXPECT_EQ(names_body(r)["names"], json::object()) << body;
    }
    // Drains the eight announcements from the loop, so the check below sees only the next one.
    sent();
    // Removing a row that is not there still answers and announces.
    revision = 0;
    EXPECT_EQ(call("PUT", "/api/device-names", removals[0]).status, 200);
    EXPECT_EQ(sent(), std::vector<std::string>{"entity.upsert 0"});
}

TEST_F(NamesRoutes, CapabilityNamesAndGroups) {
    // A capability key is a device key, a bar, then scheme and port. The scheme is lowercased and
    // the port's leading zero dropped, giving https:443.
    Response r = call("PUT", "/api/capability-names",
                      R"({"key":"mac:aa:bb:cc:dd:ee:ff|HTTPS:0443","name":"Admin"})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(names_body(r),
              json::parse(R"({"key":"mac:aa:bb:cc:dd:ee:ff|https:443",)"
                          R"("names":{"mac:aa:bb:cc:dd:ee:ff|https:443":"Admin"}})"));

    EXPECT_EQ(call("GET", "/api/device-groups").body, R"({"groups":{}})");
    // The group is trimmed; an empty group removes the row, as an empty name does.
    r = call("PUT", "/api/device-groups", R"({"key":"host:nas","group":" home "})");
    EXPECT_EQ(names_body(r), json::parse(R"({"key":"host:nas","groups":{"host:nas":"home"}})"));
    r = call("PUT", "/api/device-groups", R"({"key":"host:nas","group":""})");
    EXPECT_EQ(names_body(r), json::parse(R"({"key":"host:nas","groups":{}})"));
    // Three writes give three announcements; the GET calls send nothing.
    EXPECT_EQ(sent().size(), 3u);

    // The tables are separate: the capability name is not a device name.
    EXPECT_EQ(names_body(call("GET", "/api/device-names"))["names"], json::object());
    EXPECT_EQ(names_body(call("GET", "/api/capability-names"))["names"].size(), 1u);
}

TEST_F(NamesRoutes, RefusalsTouchNothing) {
    const std::string device_key_msg = "别名键要写成 mac:、udn:、site:、host:、ip: 或 entity: 开头";
    const std::string group_key_msg = "设备键要写成 mac:、udn:、site:、host:、ip: 或 entity: 开头";
    const std::string cap_key_msg =
        "能力别名键要写成 <设备键>|<协议>:<端口>，例如 mac:aa:bb:cc:dd:ee:ff|https:443";
    const std::string bad_json = "请求不是合法的 JSON";
    // A 49-character name, which the route refuses.
    const std::string long_name(49, 'n');
    // Every case answers 400 with an error code and a message. An unknown field, a wrong type, a
    // missing or duplicate key, a trailing value, or a name field on the group route all count as
    // malformed JSON, not as a bad key.
    const struct {
        const char* path;
        std::string body;
        const char* code;
        std::string message;
    } cases[] = {
        {"/api/device-names", R"({"key":"host:a","name":"x","extra":1})", "bad_request", bad_json},
        {"/api/device-names", "not json", "bad_request", bad_json},
        {"/api/device-names", "", "bad_request", bad_json},
        {"/api/device-names", R"({"key":"host:a","name":5})", "bad_request", bad_json},
        {"/api/device-names", R"({"name":"x"})", "bad_request", bad_json},
        {"/api/device-names", R"({"key":"host:a","key":"host:b"})", "bad_request", bad_json},
        {"/api/device-names", R"({"key":"host:a"} {})", "bad_request", bad_json},
        {"/api/device-groups", R"({"key":"host:a","name":"home"})", "bad_request", bad_json},
        {"/api/device-names", R"({"key":"aa:bb:cc:dd:ee:ff","name":"x"})", "bad_key",
         device_key_msg},
        {"/api/device-groups", R"({"key":"aa:bb:cc:dd:ee:ff","group":"home"})", "bad_key",
         group_key_msg},
        {"/api/capability-names", R"({"key":"mac:aa:bb:cc:dd:ee:ff","name":"x"})", "bad_key",
         cap_key_msg},
        {"/api/capability-names", R"({"key":"host:a|https:0","name":"x"})", "bad_key", cap_key_msg},
        {"/api/device-names", R"({"key":"host:a","name":")" + long_name + R"("})", "bad_name",
         "名字太长，最多 48 个字"},
        {"/api/capability-names", R"({"key":"host:a|ssh","name":"a\u0007b"})", "bad_name",
         "名字里不能有控制字符"},
        // the key is checked before the name
        {"/api/device-names", R"({"key":"nas","name":")" + long_name + R"("})", "bad_key",
         device_key_msg},
        {"/api/device-groups", R"({"key":"host:a","group":"Home"})", "bad_group",
         "分组只能是 storage、development、network、home、application、external"},
    };
    // host:a|ssh passes the key check and fails only on its name, so a capability key may omit the
    // port. Port 0 and a bare device key are refused. "Home" is refused as a group, so group names
    // are case-sensitive.
    for (const auto& c : cases) {
        const Response r = call("PUT", c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_EQ(names_body(r), (json{{"error", c.code}, {"message", c.message}})) << c.body;
    }
    // No refusal announced anything, and all three tables are still empty.
    EXPECT_TRUE(sent().empty());
    for (auto read : {read_device_names, read_capability_names, read_device_groups}) {
        EXPECT_TRUE(read(names->connection)->empty());
    }
}

TEST_F(NamesRoutes, DatabaseFailuresAnswerInternal) {
    const struct {
        const char* table;
        const char* path;
        const char* body;
    } cases[] = {
        {"device_names", "/api/device-names", R"({"key":"host:a","name":"x"})"},
        {"capability_names", "/api/capability-names", R"({"key":"host:a|ssh","name":"x"})"},
        {"device_groups", "/api/device-groups", R"({"key":"host:a","group":"home"})"},
    };
    for (const auto& c : cases) {
        // Renaming the table makes both GET and PUT fail. Renaming it back before the next case
        // restores it and frees the name aside for that case.
        exec(std::string("ALTER TABLE ") + c.table + " RENAME TO aside");
        for (const char* method : {"GET", "PUT"}) {
            ::testing::internal::CaptureStderr();
            const Response r = call(method, c.path, c.body);
            // Each failure logs one stderr line with the database's own message, while the answer
            // gives only a generic internal error.
            EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                      std::string("device names: no such table: ") + c.table + "\n");
            EXPECT_EQ(r.status, 500);
            EXPECT_EQ(r.body, R"({"error":"internal","message":"内部错误"})");
        }
        exec(std::string("ALTER TABLE aside RENAME TO ") + c.table);
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(NamesRoutes, FailedReReadKeepsTheWriteAndSendsNothing) {
    // A stored key that is not text: the write lands, the re-read fails on that row.
    exec(
        "CREATE TRIGGER blob_key AFTER INSERT ON device_groups BEGIN "
        "UPDATE device_groups SET key = CAST(key AS BLOB) WHERE rowid = new.rowid; END");
    ::testing::internal::CaptureStderr();
    const Response r = call("PUT", "/api/device-groups", R"({"key":"host:a","group":"home"})");
    const std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(line.starts_with("device names: ")) << line;
    EXPECT_TRUE(sent().empty());
    // The group stays stored despite the 500 and the missing announcement, so a failed answer does
    // not mean the write was undone.
    auto kept = names->connection.prepare("SELECT group_id FROM device_groups");
    ASSERT_TRUE(kept && *kept->step());
    EXPECT_EQ(kept->text(0).value_or(""), "home");
}

TEST_F(NamesRoutes, ThroughTheLoopbackServer) {
    namespace asio = boost::asio;
    using tcp = asio::ip::tcp;
    asio::io_context io;
    ServerSetup setup;
    // Port 0 lets the system choose a free port; bound holds the actual endpoint the client
    // connects to.
    setup.bind = tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
    setup.handlers = handlers;
    setup.guard_names = guard_names("testbox", std::nullopt);
    setup.address_source = [] { return std::vector<asio::ip::address>{}; };
    auto bound = start_server(io, std::move(setup));
    ASSERT_TRUE(bound) << bound.error();
    // The server runs on its own thread, while each exchange uses a separate client io_context.
    std::thread serving([&] { io.run(); });

    const auto exchange = [&](const std::string& head, const std::string& body) {
        asio::io_context client;
        tcp::socket socket(client);
        socket.connect(*bound);
        // Connection: close makes the server end its reply by closing, so read runs to end of
        // stream. The error code that ends the read is deliberately not checked.
        const std::string raw = head + "Host: localhost:" + std::to_string(bound->port()) +
                                "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
        std::string out;
        boost::system::error_code ec;
        asio::write(socket, asio::buffer(raw), ec);
        asio::read(socket, asio::dynamic_buffer(out), ec);
        return out;
    };
    // Only the PUT carries the X-Karvo-Request header and a JSON content type; the GET is sent
    // with neither.
    const std::string put = exchange(
        "PUT /api/device-groups HTTP/1.1\r\nX-Karvo-Request: 1\r\n"
        "Content-Type: application/json\r\n",
        R"({"key":"Host:NAS-1","group":"storage"})");
    EXPECT_TRUE(put.starts_with("HTTP/1.1 200")) << put;
    // Over the wire the key's prefix is lowercased but its host part keeps its case, and the
    // serialized answer lists groups before key.
    EXPECT_TRUE(put.ends_with(R"({"groups":{"host:NAS-1":"storage"},"key":"host:NAS-1"})")) << put;

    const std::string get = exchange("GET /api/device-groups HTTP/1.1\r\n", "");
    EXPECT_TRUE(get.ends_with(R"({"groups":{"host:NAS-1":"storage"}})")) << get;

    // Stopping io and joining the thread ends serving before the check. Only the PUT was
    // announced; the GET sent nothing.
    io.stop();
    serving.join();
    EXPECT_EQ(sent(), std::vector<std::string>{"entity.upsert 17"});
}
