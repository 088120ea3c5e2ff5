#pragma once

// HTTPS GET of a whole body over libcurl. Each request makes its own client; certificates and
// host names are always checked, and every request is bounded by explicit time-outs. However
// many requests are asked for at once, at most kMaxTransfers run, each on one of as many threads
// kept for them; the others wait their turn.

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace updater {

struct HttpOptions {
  // Trust only the authorities in this PEM file instead of the system's (tests use a CA of
  // their own; verification itself is never turned off).
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  // The whole request, body included.
  std::chrono::milliseconds total_timeout{std::chrono::seconds(60)};
  // A transfer that moves no byte for this long is given up before the total time-out.
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(20)};
  // The most body bytes held: a longer answer is cut off as it arrives (TooLarge).
  std::size_t body_limit = 2 * 1024 * 1024;
  friend bool operator==(const HttpOptions&, const HttpOptions&) = default;
};

inline constexpr std::size_t kMaxTransfers = 2;

struct HttpResponse {
  long status = 0;  // never looked at by the callers; kept for diagnostics
  std::vector<std::uint8_t> body;
};

enum class HttpErrorKind {
  Request,   // no response: connection, name resolution, TLS, time-out before the answer
  Redirect,  // a redirect that is not followed: too many of them, or to another scheme than https
  Body,      // the response started but its body could not be read whole
  Decode,    // the body arrived but is not the document expected
  TooLarge,  // the body went past HttpOptions::body_limit and was cut off
};

class HttpError {
 public:
  HttpError(HttpErrorKind kind, std::string url, std::string cause_text, std::string cause_debug)
      : kind_(kind),
        url_(std::move(url)),
        cause_text_(std::move(cause_text)),
        cause_debug_(std::move(cause_debug)) {}

  [[nodiscard]] HttpErrorKind kind() const { return kind_; }
  [[nodiscard]] const std::string& url() const { return url_; }

  // One line, e.g. "error sending request for url (https://...): Couldn't connect to server".
  [[nodiscard]] std::string text() const;
  // Record form: HttpError { kind: Request, url: "https://...", source: Curl { ... } }
  [[nodiscard]] std::string debug() const;

 private:
  HttpErrorKind kind_;
  std::string url_;
  std::string cause_text_;
  std::string cause_debug_;
};

// Blocks the calling thread until the transfer ends or a time-out expires.
[[nodiscard]] std::expected<HttpResponse, HttpError> http_get_blocking(const std::string& url,
                                                                       const HttpOptions& options);

// The same on one of the transfer threads; the awaiting coroutine's worker is free meanwhile.
[[nodiscard]] asio::awaitable<std::expected<HttpResponse, HttpError>> http_get(std::string url,
                                                                               HttpOptions options);

}  // namespace updater
