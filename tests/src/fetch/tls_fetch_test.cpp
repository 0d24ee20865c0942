/*
 * Runs fetch_page and fetch_probe_page against ScriptedServer instances that speak TLS. The
 * certificates are made once per suite by the openssl script in a temporary directory.
 * SSL_CERT_FILE points the strict configuration at the test CA, so the valid leaf passes while
 * self-signed, expired, mismatched or misused certificates fail. A failure is then expected to
 * lead to a second connection, on which the page is read insecurely and the failure is put in
 * TlsReport. A protocol failure ends the fetch after one connection. Other tests fix the TlsReport
 * JSON, the verify-error verdicts and the DNS name rules.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/ssl/context.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/fetch/fetch.hpp"
#include "src/fetch/tls_config.hpp"
#include "tests/src/fetch/fake_resolver.hpp"
#include "tests/src/fetch/run_async.hpp"
#include "tests/src/fetch/scripted_server.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace fs = std::filesystem;
using testing::FakeResolver;
using testing::ScriptedServer;

// Makes the test certificates with the openssl command: a test CA and leaves it signed (valid,
// expired, a CA certificate as leaf), and self-signed ones (plain, with 20 names, IP only).
constexpr const char* kMakeCertificates = R"SH(set -e
K="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $K -keyout ca.key -out ca.pem -days 30 -subj "/CN=Karvo Test CA" 2>/dev/null
leaf() { # name, extensions, [ca options]
  openssl req $K -keyout $1.key -out $1.csr -subj "/CN=$1" 2>/dev/null
  printf "$2" > $1.ext
}
leaf valid "basicConstraints=CA:FALSE\nsubjectAltName=DNS:dev.lan.test,DNS:*.dev.lan.test\n"
openssl x509 -req -in valid.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out valid.pem -days 30 -extfile valid.ext 2>/dev/null
leaf caleaf "basicConstraints=critical,CA:TRUE\nsubjectAltName=DNS:dev.lan.test\n"
openssl x509 -req -in caleaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out caleaf.pem -days 30 -extfile caleaf.ext 2>/dev/null
leaf expired "basicConstraints=CA:FALSE\nsubjectAltName=DNS:dev.lan.test\n"
mkdir -p db && : > db/index.txt && echo 01 > db/serial
cat > ca.cnf <<CNF
[ca]
default_ca = test_ca
[test_ca]
database = db/index.txt
new_certs_dir = db
serial = db/serial
default_md = sha256
policy = any
[any]
commonName = supplied
CNF
openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem -startdate 20200101000000Z -enddate 20200201000000Z -extfile expired.ext -notext 2>/dev/null
openssl req -x509 $K -keyout self.key -out self.pem -days 30 -subj "/CN=self" -addext "basicConstraints=critical,CA:FALSE" -addext "subjectAltName=DNS:self.lan.test,IP:127.0.0.1" 2>/dev/null
SANS=$(for i in $(seq 1 20); do printf "DNS:n$i.lan.test,"; done)
openssl req -x509 $K -keyout many.key -out many.pem -days 30 -subj "/CN=many" -addext "subjectAltName=${SANS}IP:10.0.0.1" 2>/dev/null
openssl req -x509 $K -keyout iponly.key -out iponly.pem -days 30 -subj "/CN=ip" -addext "subjectAltName=IP:127.0.0.1" 2>/dev/null
)SH";

// Each result's title is checked against Secure, which shows the body was actually read over TLS.
const std::string kPage =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<head><title>Secure</title></head>";

class TlsFetch : public ::testing::Test {
  protected:
    // Runs once before the suite. It needs openssl on the PATH, and a failed assertion here leaves
    // the suite without certificates.
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "karvo-tls-XXXXXX").string();
        // mkdtemp replaces XXXXXX in place, so afterwards pattern names the directory it created.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // A static heap pointer keeps the path alive between the static suite hooks;
        // TearDownTestSuite deletes it.
        dir_ = new fs::path(pattern);
        std::ofstream(*dir_ / "make.sh") << kMakeCertificates;
        const std::string command = "cd '" + dir_->string() + "' && sh make.sh >/dev/null 2>&1";
        // The check passes only if the script exits with 0; set -e makes any failing openssl step
        // fail the script.
        ASSERT_EQ(std::system(command.c_str()), 0);
        // Read once by the strict configuration, at the first https fetch of the process.
        ::setenv("SSL_CERT_FILE", (*dir_ / "ca.pem").c_str(), 1);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        // Errors are ignored so that a partly removed directory does not fail teardown.
        fs::remove_all(*dir_, ignored);
        delete dir_;
    }

    static std::shared_ptr<ssl::context> server_tls(const std::string& name,
                                                    bool tls10_only = false) {
        auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
        ctx->use_certificate_chain_file((*dir_ / (name + ".pem")).string());
        ctx->use_private_key_file((*dir_ / (name + ".key")).string(), ssl::context::pem);
        // Security level 0 and a TLS 1.0-only range make the server offer a protocol the client
        // refuses, so the handshake fails on protocol, not on the certificate.
        if (tls10_only) {
            SSL_CTX_set_security_level(ctx->native_handle(), 0);
            SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_VERSION);
            SSL_CTX_set_max_proto_version(ctx->native_handle(), TLS1_VERSION);
            SSL_CTX_set_cipher_list(ctx->native_handle(), "DEFAULT@SECLEVEL=0");
        }
        return ctx;
    }

    static FetchContext context() {
        FetchContext ctx;
        ctx.resolver = std::make_shared<FakeResolver>(std::map<std::string, FakeResolver::Answer>{
            {"dev.lan.test", {{"127.0.0.1"}}},
            {"other.lan.test", {{"127.0.0.1"}}},
            {"self.lan.test", {{"127.0.0.1"}}},
        });
        ctx.own_addrs = std::make_shared<const std::vector<asio::ip::address>>();
        ctx.allow_loopback = true;
        return ctx;
    }

    // probe picks fetch_probe_page over fetch_page, and a fresh context is built for each call.
    static FetchResult page(std::string url, bool probe = false) {
        const FetchContext ctx = context();
        return testing::run_async<FetchResult>([&]() -> asio::awaitable<FetchResult> {
            if (probe) co_return co_await fetch_probe_page(ctx, url);
            co_return co_await fetch_page(ctx, url);
        });
    }

    static std::string url(const std::string& host, const ScriptedServer& server) {
        // The certificate is checked against the host in this URL, not against the address it
        // resolves to.
        return "https://" + host + ":" + std::to_string(server.port()) + "/";
    }

    static fs::path* dir_;
};

fs::path* TlsFetch::dir_ = nullptr;

TEST_F(TlsFetch, TrustedCertificateIsValid) {
    ScriptedServer server({{kPage}}, server_tls("valid"));
    const FetchResult r = page(url("dev.lan.test", server));
    ASSERT_TRUE(r) << fetch_error_code(r.error());
    EXPECT_EQ(r->title, "Secure");
    ASSERT_TRUE(r->tls);
    // The fields are: valid, error kind, read insecurely, then the certificate's DNS names in
    // order, wildcard included.
    EXPECT_EQ(*r->tls, (TlsReport{true, std::nullopt, false, {"dev.lan.test", "*.dev.lan.test"}}));
    EXPECT_EQ(server.connections(), 1);
}

// verdict is the expected error_kind string, and names are the DNS names the report should list.
struct VerdictCase {
    const char* name;
    const char* certificate;
    const char* host;
    const char* verdict;
    std::vector<std::string> names;
};

TEST_F(TlsFetch, CertificateFailuresAreReadAgainInsecurely) {
    // The many certificate holds 20 DNS names, but the report is expected to list only the first
    // 16.
    const std::vector<std::string> many = [] {
        std::vector<std::string> out;
        for (int i = 1; i <= 16; ++i) out.push_back("n" + std::to_string(i) + ".lan.test");
        return out;
    }();
    const VerdictCase cases[] = {
        {"self-signed", "self", "self.lan.test", "untrusted", {"self.lan.test"}},
        {"expired", "expired", "dev.lan.test", "expired", {"dev.lan.test"}},
        {"another name",
         "valid",
         "other.lan.test",
         "name_mismatch",
         {"dev.lan.test", "*.dev.lan.test"}},
        {"IP literal without an IP name",
         "valid",
         "127.0.0.1",
         "name_mismatch",
         {"dev.lan.test", "*.dev.lan.test"}},
        {"CA certificate as leaf", "caleaf", "dev.lan.test", "untrusted", {"dev.lan.test"}},
        {"twenty names", "many", "dev.lan.test", "untrusted", many},
        {"IP names only", "iponly", "dev.lan.test", "untrusted", {}},
    };
    for (const VerdictCase& c : cases) {
        // Two replies: the first connection fails verification and the second is the insecure
        // re-read, so there must be two connections.
        ScriptedServer server({{kPage}, {kPage}}, server_tls(c.certificate));
        const FetchResult r = page(url(c.host, server));
        ASSERT_TRUE(r) << c.name << ": " << fetch_error_code(r.error());
        EXPECT_EQ(r->title, "Secure") << c.name;
        ASSERT_TRUE(r->tls) << c.name;
        EXPECT_EQ(*r->tls, (TlsReport{false, c.verdict, true, c.names})) << c.name;
        EXPECT_EQ(server.connections(), 2) << c.name;
    }
}

TEST_F(TlsFetch, ProtocolFailureIsNotReadAgain) {
    // The server accepts only TLS 1.0. A single connection shows there was no insecure retry.
    ScriptedServer server({{kPage}, {kPage}}, server_tls("valid", true));
    const FetchResult r = page(url("dev.lan.test", server));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), FetchError::Tls);
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(TlsFetch, RefusedReconnectEndsTheFetch) {
    // There is only one reply, and the server stops listening before it answers, so the insecure
    // second connection is refused and the fetch ends with Refused.
    ScriptedServer server({{kPage}}, server_tls("self"));
    const FetchResult r = page(url("self.lan.test", server));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), FetchError::Refused);
}

TEST_F(TlsFetch, ProbeFollowsARedirectToTheSameHostOnAnotherSchemeAndPort) {
    // Two replies, for the failed verification and the insecure re-read after the redirect.
    ScriptedServer secure({{kPage}, {kPage}}, server_tls("self"));
    ScriptedServer plain(
        {{"HTTP/1.1 302 Found\r\nLocation: " + url("self.lan.test", secure) + "\r\n\r\n"}});
    // The plain server redirects to https on the secure server's port under the same host, and
    // probe is set.
    const FetchResult r = page("http://self.lan.test:" + std::to_string(plain.port()) + "/", true);
    ASSERT_TRUE(r) << fetch_error_code(r.error());
    EXPECT_EQ(r->status, 200);
    ASSERT_TRUE(r->tls);
    EXPECT_EQ(r->tls->error_kind, "untrusted");
}

// Keys come out in byte order, and a missing error kind becomes null.
TEST(TlsReportJson, NullOrKeysInByteOrder) {
    EXPECT_TRUE(serialize_tls_report(std::nullopt).is_null());
    const JsonValue value =
        serialize_tls_report(TlsReport{false, "expired", true, {"a.lan", "*.b.lan"}});
    EXPECT_EQ(
        write_json(value),
        R"({"content_read_insecurely":true,"error_kind":"expired","names":["a.lan","*.b.lan"],"valid":false})");
    EXPECT_EQ(write_json(serialize_tls_report(TlsReport{true, std::nullopt, false, {}})),
              R"({"content_read_insecurely":false,"error_kind":null,"names":[],"valid":true})");
}

TEST(TlsVerdicts, MapVerifyErrors) {
    // Expired, not yet valid and revoked keep their own verdicts. Issuer and self-signed errors
    // become untrusted, an IP mismatch becomes name_mismatch, and a bad signature or wrong purpose
    // becomes invalid.
    EXPECT_EQ(tls_verdict(X509_V_ERR_CERT_HAS_EXPIRED), "expired");
    EXPECT_EQ(tls_verdict(X509_V_ERR_CERT_NOT_YET_VALID), "not_yet_valid");
    EXPECT_EQ(tls_verdict(X509_V_ERR_CERT_REVOKED), "revoked");
    EXPECT_EQ(tls_verdict(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY), "untrusted");
    EXPECT_EQ(tls_verdict(X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN), "untrusted");
    EXPECT_EQ(tls_verdict(X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE), "untrusted");
    EXPECT_EQ(tls_verdict(X509_V_ERR_IP_ADDRESS_MISMATCH), "name_mismatch");
    EXPECT_EQ(tls_verdict(X509_V_ERR_CERT_SIGNATURE_FAILURE), "invalid");
    EXPECT_EQ(tls_verdict(X509_V_ERR_INVALID_PURPOSE), "invalid");
}

TEST(TlsServerName, DnsNameRules) {
    // Underscores, one trailing dot and a leading digit are accepted.
    for (const char* ok : {"dev.lan", "a", "under_score.lan", "x-1.lan.", "1a.lan"}) {
        EXPECT_TRUE(is_valid_dns_name(ok)) << ok;
    }
    // Rejected: an empty name, a hyphen at either end of a label, empty labels, an all-numeric
    // name, a space, and a '!'.
    for (const char* bad :
         {"", "-a.lan", "a-.lan", "a..lan", "1.2.3", "a.lan..", "a b.lan", "xn--a!.lan"}) {
        EXPECT_FALSE(is_valid_dns_name(bad)) << bad;
    }
    // A 64-character label is rejected.
    EXPECT_FALSE(is_valid_dns_name(std::string(64, 'a') + ".lan"));
}

}  // namespace
}  // namespace karvo
