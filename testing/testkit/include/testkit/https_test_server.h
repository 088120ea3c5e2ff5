#pragma once

// A small HTTPS server on 127.0.0.1 for tests: a certificate authority and a server certificate
// made at start, answers by path, and the misbehaviours a client must survive.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testkit {

class HttpsTestServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    // Answer nothing at all until the client gives up.
    bool hang = false;
    // Send the head and the body but announce more bytes than come, then go silent.
    bool stall_body = false;
    // Send the head and the body but announce more bytes than come, then close the connection.
    bool cut_body = false;
    // Send `body` this many times: a large answer without holding it whole.
    std::size_t repeat = 1;
    // Hold the request this long before answering: a slow server.
    std::chrono::milliseconds delay{0};
    // Sent as the Location header when not empty (a redirect, with a 3xx status).
    std::string location{};
  };

  // Writes the authority's certificate to `dir`/ca.pem. Listens on `port`, or on a free port
  // when it is 0 (a fixed port is for a program whose address is built in).
  explicit HttpsTestServer(const std::filesystem::path& dir, int port = 0);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;

  void route(const std::string& path, Reply reply);
  [[nodiscard]] std::string url(std::string_view path) const;
  [[nodiscard]] const std::filesystem::path& ca_file() const { return ca_file_; }
  // The paths requested so far, in order.
  [[nodiscard]] std::vector<std::string> requests() const;
  // Waits up to `timeout` until `path` has been requested `count` times.
  [[nodiscard]] bool wait_for_requests(const std::string& path, std::size_t count,
                                       std::chrono::milliseconds timeout) const;
  // The most connections that were open at once.
  [[nodiscard]] std::size_t peak_connections() const;

 private:
  void accept_loop();
  void serve(int fd);

  std::filesystem::path ca_file_;
  void* ssl_ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable requested_;
  std::map<std::string, Reply> routes_;
  std::vector<std::string> requests_;
  std::size_t open_connections_ = 0;
  std::size_t peak_connections_ = 0;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// Writes the certificate of an authority that signed nothing the server uses.
void write_unrelated_ca(const std::filesystem::path& file);

// A loopback port on which nothing listens.
[[nodiscard]] int unused_port();

}  // namespace testkit
