// The client verifies certificates: a loopback TLS server with a self-signed one is refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "api/client/http.hpp"

namespace {

// A key and a certificate for 127.0.0.1 signed by itself.
struct SelfSigned {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();

  SelfSigned() {
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The offsets are seconds from now, so the certificate is valid from an hour ago until an hour
    // ahead and its dates give no reason for a refusal.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Naming the subject as issuer and signing with the certificate's own key makes it
    // self-signed. The signature comes last because it covers the fields set before it.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
  }
  // The TLS context takes its own references to both objects, so freeing these after the context
  // is no double free.
  ~SelfSigned() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

}  // namespace

TEST(Https, SelfSignedCertificateIsRefused) {
  SelfSigned identity;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  ASSERT_EQ(SSL_CTX_use_certificate(ctx, identity.cert), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey(ctx, identity.key), 1);

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

  // A plain bool is enough: the server thread writes it, and the test reads it only after the
  // join.
  bool served = false;
  std::thread server([&] {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) return;
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, client);
    // The handshake completes only once the client has sent its final message, so a client that
    // rejects the certificate makes this fail.
    if (SSL_accept(ssl) == 1) {
      served = true;  // only if the client accepted the certificate
      const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      // One less than the array size leaves out the terminating NUL, so the body is exactly the
      // two bytes announced.
      SSL_write(ssl, answer, sizeof answer - 1);
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(client);
  });

  auto r = api::client::http().get("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
  server.join();
  ::close(listener);
  SSL_CTX_free(ctx);

  // The message is evaluated only when the assertion fails, which is when `r` does hold an answer
  // to read the status from.
  ASSERT_FALSE(r) << "status " << r->status;
  EXPECT_FALSE(served);
  EXPECT_NE(r.error().find("certificate"), std::string::npos) << r.error();
}
