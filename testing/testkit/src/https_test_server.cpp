/*
 * Runs an HTTPS server on loopback. The constructor makes a self-signed authority and a leaf
 * signed by it, writes only the authority to ca.pem, builds the TLS context, binds, and starts the
 * acceptor last. accept_loop polls in 50 ms steps and gives each connection a thread running
 * serve. serve reads the request head, records the path, copies the matching Reply and answers as
 * its flags say. mutex_ guards the routes, the request log, the connection counts and the thread
 * list; every waiting loop watches stop_ so that the destructor's joins end.
 */
#include "testkit/https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace testkit {

namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key make_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  return key;
}

void add_ext(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  check(ext != nullptr, "extension");
  // The certificate keeps its own copy of the extension, so this one is freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Signed by `issuer` (with `issuer_key`), or by itself when there is no issuer.
Cert make_cert(const char* common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
               bool authority, long serial) {
  Cert cert(X509_new());
  X509* c = cert.get();
  // Version numbers count from zero, so 2 means X.509 v3, the version that carries extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  // Valid from an hour ago until a day ahead, so a check made right after creation never finds it
  // not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer must be set in the context because the leaf's "keyid" authority key identifier is
  // read from the issuer's subject key identifier. That is why every certificate gets one, the
  // authority included.
  X509V3_set_ctx(&ctx, issuer ? issuer : c, c, nullptr, nullptr, 0);
  add_ext(c, &ctx, NID_subject_key_identifier, "hash");
  if (authority) {
    add_ext(c, &ctx, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(c, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(c, &ctx, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(c, &ctx, NID_key_usage, "critical,digitalSignature");
    add_ext(c, &ctx, NID_ext_key_usage, "serverAuth");
    // The leaf names the address that url() builds, so a client checking the host accepts it.
    add_ext(c, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    add_ext(c, &ctx, NID_authority_key_identifier, "keyid");
  }
  // Signed with the issuer's key, or with its own key when self-signed.
  check(X509_sign(c, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "sign");
  return cert;
}

void write_pem(const std::filesystem::path& file, X509* cert) {
  FILE* out = std::fopen(file.c_str(), "w");
  check(out != nullptr, "open pem");
  PEM_write_X509(out, cert);
  std::fclose(out);
}

// Any other code gets a generic phrase, e.g. 301 gives "HTTP/1.1 301 Status".
std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

HttpsTestServer::HttpsTestServer(const std::filesystem::path& dir, int port)
    : ca_file_(dir / "ca.pem") {
  // Writing to a client that has closed then returns an error instead of killing the process. This
  // holds process-wide and is not undone.
  std::signal(SIGPIPE, SIG_IGN);
  Key ca_key = make_key();
  Cert ca = make_cert("Zelk Test Authority", ca_key.get(), nullptr, nullptr, true, 1);
  Key leaf_key = make_key();
  // Serials 1 and 2 keep the two certificates distinct under the same issuer.
  Cert leaf = make_cert("127.0.0.1", leaf_key.get(), ca.get(), ca_key.get(), false, 2);
  write_pem(ca_file_, ca.get());

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  check(ctx != nullptr, "ssl ctx");
  check(SSL_CTX_use_certificate(ctx, leaf.get()) == 1, "use cert");
  check(SSL_CTX_use_PrivateKey(ctx, leaf_key.get()) == 1, "use key");
  ssl_ctx_ = ctx;

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; the real port is read back after bind.
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  // A fixed port may still hold connections of an earlier run in TIME_WAIT.
  const int reuse = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  check(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  check(::listen(listen_fd_, 16) == 0, "listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started only after every field the thread reads has been set.
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsTestServer::~HttpsTestServer() {
  stop_ = true;
  acceptor_.join();
  // Joined after the acceptor because it alone adds to connections_, so the vector no longer
  // changes here.
  for (auto& t : connections_) t.join();
  ::close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

void HttpsTestServer::route(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier reply for the same path. It may be called while serving, because serve
  // copies the Reply under the same lock.
  routes_[path] = std::move(reply);
}

std::string HttpsTestServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> HttpsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool HttpsTestServer::wait_for_requests(const std::string& path, std::size_t count,
                                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return requested_.wait_for(lock, timeout, [&] {
    // Counts exact matches, checked under the lock each time serve notifies. E.g. with count 2 and
    // one request so far, it keeps waiting.
    return static_cast<std::size_t>(std::ranges::count(requests_, path)) >= count;
  });
}

std::size_t HttpsTestServer::peak_connections() const {
  std::lock_guard lock(mutex_);
  return peak_connections_;
}

void HttpsTestServer::accept_loop() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms timeout lets stop_ be seen without a connection arriving.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Counted under the lock before the thread starts, and decremented when serve returns, so the
    // peak is of connections open at once.
    peak_connections_ = std::max(peak_connections_, ++open_connections_);
    connections_.emplace_back([this, fd] {
      serve(fd);
      std::lock_guard done(mutex_);
      --open_connections_;
    });
  }
}

void HttpsTestServer::serve(int fd) {
  // A 5 s receive timeout keeps a client that sends nothing from holding the handshake or the
  // read, and so the destructor's join, for ever.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
  SSL_set_fd(ssl, fd);
  // Waits until the client goes away or the server stops.
  auto go_silent = [&] {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char b;
        // Readable with nothing delivered means the client closed or failed; otherwise the byte is
        // dropped.
        if (SSL_read(ssl, &b, 1) <= 0) break;
      }
    }
  };
  if (SSL_accept(ssl) == 1) {
    std::string request;
    char buf[4096];
    // Reads only up to the blank line that ends the head; a request body is ignored, and an early
    // close leaves the head partial.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    std::string path;
    // "GET /x HTTP/1.1" gives "/x"; a request that is not a GET gives "", which is still logged
    // and looked up.
    if (request.starts_with("GET ")) path = request.substr(4, request.find(' ', 4) - 4);
    Reply reply{404, "<html><body>not found</body></html>", "text/html"};
    {
      std::lock_guard lock(mutex_);
      // Logged before the delay, so wait_for_requests can return while the reply is still held
      // back.
      requests_.push_back(path);
      if (auto it = routes_.find(path); it != routes_.end()) reply = it->second;
    }
    requested_.notify_all();
    // Held in short steps, so that a stopping server does not wait out the whole delay.
    for (auto held = std::chrono::milliseconds(0); held < reply.delay && !stop_;
         held += std::chrono::milliseconds(10)) {
      // The delay is served in 10 ms steps, so 25 ms holds for 30 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (reply.hang) {
      go_silent();
    } else {
      const bool short_body = reply.stall_body || reply.cut_body;
      // A 3-byte body repeated 4 times with cut_body announces 112 bytes but sends 12.
      const std::size_t announced = reply.body.size() * reply.repeat + (short_body ? 100 : 0);
      const std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                               reason(reply.status) + "\r\nContent-Type: " + reply.content_type +
                               "\r\nContent-Length: " + std::to_string(announced) +
                               (reply.location.empty() ? "" : "\r\nLocation: " + reply.location) +
                               "\r\nConnection: close\r\n\r\n";
      bool sending = SSL_write(ssl, head.data(), static_cast<int>(head.size())) > 0;
      // Stops at the first failed write, so a client that left is not written to again.
      for (std::size_t i = 0; sending && i < reply.repeat && !reply.body.empty(); ++i) {
        sending = SSL_write(ssl, reply.body.data(), static_cast<int>(reply.body.size())) > 0;
      }
      // cut_body skips this and goes straight to shutdown and close, so the client sees the
      // connection end short of the announced length.
      if (reply.stall_body) go_silent();
      SSL_shutdown(ssl);
    }
  }
  // Reached for failed handshakes too, so each connection frees its SSL and closes its socket.
  SSL_free(ssl);
  ::close(fd);
}

void write_unrelated_ca(const std::filesystem::path& file) {
  Key key = make_key();
  // Its own key and self-signature chain it to nothing the server presents, so a client trusting
  // only this file must reject the server.
  Cert ca = make_cert("Unrelated Authority", key.get(), nullptr, nullptr, true, 7);
  write_pem(file, ca.get());
}

int unused_port() {
  // Binds port 0 for a kernel-chosen port, then closes it, so nothing listens there when it
  // returns.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace testkit
