#include "core/text/names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/text/service_types.hpp"

using namespace karvo::core;

namespace {
using Cases = std::vector<std::pair<std::string, std::string>>;
}

TEST(Names, NormalizeHostname) {
    const Cases cases = {
        {" NAS.Local. ", "nas"}, {"\u3000nas\u00A0", "nas"}, {"nas.local.local", "nas.local"},
        {".local", ""},          {"nas..local", "nas."},     {"...", ""},
        {"NAS.LOCAL", "nas"},    {"local", "local"},         {"nas.lan...", "nas.lan"},
        {"BÜRO.local", "bÜro"},  // ASCII letters only
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_hostname(in), out) << in;
}

TEST(Names, NormalizeUdn) {
    const Cases cases = {
        {"uuid:uuid:ABC", "abc"},         {"UUID:abc", "abc"},    {"UUID:uuid:abc", "uuid:abc"},
        {"Uuid:abc", "uuid:abc"},         {" uuid: abc ", "abc"}, {"uuid:", ""},
        {"urn:uuid:ABC", "urn:uuid:abc"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_udn(in), out) << in;
}

TEST(Names, NormalizeServiceType) {
    const Cases cases = {
        {"_http._tcp.local.", "_http._tcp"},
        {"_HTTP._TCP.LOCAL", "_http._tcp.local"},
        {"_ipp._tcp.local.local", "_ipp._tcp"},
        {".local", ""},
        {"...", ""},
        {" _http._tcp", " _http._tcp"},
        {"_http._tcp. ", "_http._tcp. "},
        {"_ssh._tcp..local", "_ssh._tcp."},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_service_type(in), out) << in;
}

TEST(Names, IsPrinterServiceType) {
    for (const char* t : {"_ipp._tcp", "_ipps._tcp", "_printer._tcp", "_pdl-datastream._tcp"}) {
        EXPECT_TRUE(is_printer_service_type(t)) << t;
    }
    for (const char* t : {"_IPP._tcp", "_ipp._tcp.local", "_http._tcp", ""}) {
        EXPECT_FALSE(is_printer_service_type(t)) << t;
    }
}
