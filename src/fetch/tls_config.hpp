#pragma once

#include <openssl/ssl.h>

#include <boost/asio/ssl/context.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace karvo {

// The strict client configuration: the system's trusted roots (SSL_CERT_FILE and SSL_CERT_DIR
// override the bundle), path validation with dates and names, TLS 1.2 and 1.3. Built once per
// process on first use.
boost::asio::ssl::context& tls_client_config_strict();

// The configuration that accepts every certificate, for reading devices whose certificate
// failed (and for the reachability probe): TLS 1.2 and 1.3 only. Its security level is lowered
// so that the weak keys many devices still carry can be read at all.
boost::asio::ssl::context& tls_client_config_insecure();

// The verdict for an OpenSSL certificate verification error (X509_V_ERR_*).
std::string_view tls_verdict(long verify_error);

// A marker error for a leaf certificate that is a CA certificate; its verdict is "untrusted".
inline constexpr long kCaUsedAsEndEntity = -1000;

// Whether `name` may be a TLS server name: ASCII labels of letters, digits, '-' and '_', each
// 1 to 63 bytes and not starting or ending with '-', at most 253 bytes, the last label not
// numeric; one trailing dot allowed.
bool is_valid_dns_name(std::string_view name);

// The DNS names (and "*." wildcards) among the subject alternative names of the certificate the
// server presented first, at most 16; none for no certificate.
std::vector<std::string> certificate_names(const SSL* ssl);

}  // namespace karvo
