/*
 * Builds the two client TLS configurations and reads certificate results. Each configuration is
 * made on its first call and kept in a function-local static for the rest of the process. The
 * strict one checks the peer against the default roots; the other checks nothing and lowers the
 * security level. tls_verdict folds OpenSSL verification errors into a few words.
 * certificate_names uses is_valid_dns_name to collect the well-formed DNS names of the server's
 * first certificate.
 */
#include "src/fetch/tls_config.hpp"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace karvo {

namespace ssl = boost::asio::ssl;

namespace {

// Counts names accepted, not names examined.
constexpr std::size_t kMaxCertificateNames = 16;

// Signature schemes offered by the accept-any configuration, strongest first.
constexpr const char* kInsecureSigalgs =
    "ecdsa_secp384r1_sha384:ecdsa_secp256r1_sha256:ed25519:rsa_pss_rsae_sha512:"
    "rsa_pss_rsae_sha384:rsa_pss_rsae_sha256:rsa_pkcs1_sha512:rsa_pkcs1_sha384:"
    "rsa_pkcs1_sha256";

std::unique_ptr<ssl::context> make_strict() {
    auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
    SSL_CTX* native = ctx->native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION);
    // Roots that cannot be loaded are passed over; with none, every certificate is untrusted.
    if (SSL_CTX_set_default_verify_paths(native) != 1) ERR_clear_error();
    // There is no verify callback, so OpenSSL's own result decides and a failed check ends the
    // handshake.
    SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
    return ctx;
}

std::unique_ptr<ssl::context> make_insecure() {
    auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
    SSL_CTX* native = ctx->native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION);
    SSL_CTX_set_security_level(native, 0);
    // When the list is refused the error is cleared, so it does not stay in the thread's OpenSSL
    // error queue.
    if (SSL_CTX_set1_sigalgs_list(native, kInsecureSigalgs) != 1) ERR_clear_error();
    SSL_CTX_set_verify(native, SSL_VERIFY_NONE, nullptr);
    return ctx;
}

bool valid_label(std::string_view label) {
    // A label is 1 to 63 bytes: "a-b" and "x_y" pass, while "-ab" and "" fail.
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// An empty label would count as all digits, but is_valid_dns_name calls this only on a label that
// valid_label accepted.
bool all_digits(std::string_view label) {
    for (char c : label) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

ssl::context& tls_client_config_strict() {
    static const std::unique_ptr<ssl::context> ctx = make_strict();
    return *ctx;
}

ssl::context& tls_client_config_insecure() {
    static const std::unique_ptr<ssl::context> ctx = make_insecure();
    return *ctx;
}

std::string_view tls_verdict(long verify_error) {
    switch (verify_error) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return "expired";
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return "not_yet_valid";
        case X509_V_ERR_CERT_REVOKED:
            return "revoked";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case kCaUsedAsEndEntity:
            return "untrusted";
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return "name_mismatch";
        // Any other code, including 0, reads as "invalid".
        default:
            return "invalid";
    }
}

bool is_valid_dns_name(std::string_view name) {
    // Only one trailing dot is dropped: "a.." keeps "a.", which then fails on its empty last
    // label.
    if (name.ends_with('.')) name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return false;
    std::string_view last;
    while (true) {
        const std::size_t dot = name.find('.');
        // With no dot left, substr takes the rest of the name as the last label.
        const std::string_view label = name.substr(0, dot);
        if (!valid_label(label)) return false;
        last = label;
        if (dot == std::string_view::npos) break;
        name.remove_prefix(dot + 1);
    }
    return !all_digits(last);
}

std::vector<std::string> certificate_names(const SSL* ssl) {
    std::vector<std::string> out;
    if (ssl == nullptr) return out;
    // The chain as sent, server certificate first (not the one verification built).
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
    X509* cert = chain != nullptr && sk_X509_num(chain) > 0 ? sk_X509_value(chain, 0) : nullptr;
    if (cert == nullptr) return out;
    auto* names =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (names == nullptr) return out;
    for (int i = 0; i < sk_GENERAL_NAME_num(names) && out.size() < kMaxCertificateNames; ++i) {
        const GENERAL_NAME* gn = sk_GENERAL_NAME_value(names, i);
        if (gn->type != GEN_DNS) continue;
        const ASN1_IA5STRING* ia5 = gn->d.dNSName;
        // The length comes from the string itself, so a name with an embedded zero byte is kept
        // whole and then fails the label check.
        std::string name(reinterpret_cast<const char*>(ASN1_STRING_get0_data(ia5)),
                         static_cast<std::size_t>(ASN1_STRING_length(ia5)));
        const std::string_view check =
            std::string_view(name).starts_with("*.") ? std::string_view(name).substr(2) : name;
        if (is_valid_dns_name(check)) out.push_back(std::move(name));
    }
    GENERAL_NAMES_free(names);
    return out;
}

}  // namespace karvo
