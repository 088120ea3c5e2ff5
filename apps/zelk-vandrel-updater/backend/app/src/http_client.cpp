/*
 * Runs HTTPS GET requests with libcurl on a fixed pool of threads and hands each result back to
 * the awaiting coroutine. http_get posts the blocking transfer to the pool, and a Completion posts
 * its result to the caller's executor. http_get_blocking sets up one easy handle per request and
 * collects the body through collect_body up to the option's limit. It turns a failed transfer into
 * an HttpError whose kind comes from the sink's flags, the libcurl code and the status line.
 */
#include "updater/app/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <mutex>

#include "completion.h"
#include "text/debug_format.h"

namespace updater {

namespace {

std::string_view kind_name(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::Request:
      return "Request";
    case HttpErrorKind::Redirect:
      return "Redirect";
    case HttpErrorKind::Body:
      return "Body";
    case HttpErrorKind::Decode:
      return "Decode";
    case HttpErrorKind::TooLarge:
      return "TooLarge";
  }
  return "Request";
}

std::string_view kind_sentence(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::Request:
      return "error sending request";
    case HttpErrorKind::Redirect:
      return "error following redirect";
    case HttpErrorKind::Body:
      return "error reading response body";
    case HttpErrorKind::Decode:
      return "error decoding response body";
    case HttpErrorKind::TooLarge:
      return "response body too large";
  }
  return "error sending request";
}

// libcurl's global setup must run before the first handle is made; call_once makes concurrent
// first requests from pool threads wait for the one setup.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Where the body goes, and why it stopped early. No exception may leave the callback: it is
// called from libcurl's C frames.
struct BodySink {
  // body refers to the response's own buffer, so the callback appends straight into what is
  // returned. The two flags record why the callback refused data, since libcurl reports both cases
  // only as a write error.
  std::vector<std::uint8_t>& body;
  std::size_t limit;
  bool over_limit = false;
  bool out_of_memory = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& sink = *static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  // Written as n > limit - size rather than size + n > limit, which cannot wrap because size never
  // exceeds limit. Example: limit 10 with 8 held; a 3-byte piece is refused, a 2-byte one fills it
  // exactly.
  if (n > sink.limit - sink.body.size()) {
    sink.over_limit = true;
    return 0;  // any count but n ends the transfer
  }
  try {
    // Grows as usual but never past the limit, so the memory held stays within it.
    const std::size_t needed = sink.body.size() + n;
    if (needed > sink.body.capacity()) {
      // Grows by doubling but is capped at the limit: with limit 100, capacity 60 and 70 needed,
      // it reserves min(100, max(70, 120)) = 100, not 120.
      sink.body.reserve(std::min(sink.limit, std::max(needed, 2 * sink.body.capacity())));
    }
    sink.body.insert(sink.body.end(), reinterpret_cast<const std::uint8_t*>(data),
                     reinterpret_cast<const std::uint8_t*>(data) + n);
  } catch (...) {
    sink.out_of_memory = true;
    return 0;
  }
  return n;
}

long to_long(std::chrono::milliseconds value) {
  return static_cast<long>(value.count());
}

// The threads the transfers run on, started with the first request and kept for the process
// (never destroyed: a transfer may still run while the process ends).
asio::thread_pool& transfers() {
  static auto* pool = new asio::thread_pool(kMaxTransfers);
  return *pool;
}

}  // namespace

std::string HttpError::text() const {
  std::string out(kind_sentence(kind_));
  if (!url_.empty()) out += " for url (" + url_ + ")";
  if (!cause_text_.empty()) out += ": " + cause_text_;
  return out;
}

std::string HttpError::debug() const {
  std::string out = "HttpError { kind: ";
  out += kind_name(kind_);
  if (!url_.empty()) out += ", url: " + text::debug_quoted(url_);
  if (!cause_debug_.empty()) out += ", source: " + cause_debug_;
  out += " }";
  return out;
}

std::expected<HttpResponse, HttpError> http_get_blocking(const std::string& url,
                                                         const HttpOptions& options) {
  global_init();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) {
    return std::unexpected(HttpError(HttpErrorKind::Request, url, "could not create the client",
                                     "Curl { code: 2, message: \"could not create the client\" }"));
  }
  HttpResponse response;
  // libcurl writes its detailed message here on failure; it starts zeroed, so an empty buffer
  // means nothing was written and the code's generic text is used instead.
  char detail[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // required with several threads
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
  BodySink sink{response.body, options.body_limit};
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  // Only https is allowed, for the first request and for every redirect target; a redirect to
  // another scheme fails and is classified as Redirect below.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // With a CA file given, CAPATH is cleared so that only that file's authorities are trusted;
  // without one, libcurl's default store applies.
  if (options.ca_file) {
    curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file->c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, to_long(options.connect_timeout));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, to_long(options.total_timeout));
  // A transfer averaging under one byte per second for the stall time is aborted. The stall time
  // is rounded up to whole seconds and made at least 1: 1500 ms gives 2 s, and 0 ms gives 1 s.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(
      h, CURLOPT_LOW_SPEED_TIME,
      std::max(1L, static_cast<long>(
                       std::chrono::ceil<std::chrono::seconds>(options.stall_timeout).count())));

  const CURLcode code = curl_easy_perform(h);
  // Read whatever the outcome: a nonzero status shows a status line arrived, and that decides the
  // error kind below.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  if (code == CURLE_OK) return response;
  if (sink.over_limit) {
    const std::string limit = std::to_string(options.body_limit);
    return std::unexpected(HttpError(HttpErrorKind::TooLarge, url,
                                     "over the limit of " + limit + " bytes",
                                     "Limit { bytes: " + limit + " }"));
  }
  if (sink.out_of_memory) {
    return std::unexpected(
        HttpError(HttpErrorKind::Body, url, "out of memory",
                  "OutOfMemory { held: " + std::to_string(response.body.size()) + " }"));
  }

  const std::string message = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  // A redirect's status line is no answer: the request failed while it was being sent on. Else a
  // status line means the request went out and was answered, and what failed is the body.
  const bool redirecting = response.status >= 300 && response.status < 400;
  const bool redirect =
      code == CURLE_TOO_MANY_REDIRECTS ||
      (redirecting && (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT));
  // For example, a 301 pointing at an http address fails as Redirect, a connection reset after a
  // 200 line fails as Body, and a host that never answered, status still 0, fails as Request.
  const HttpErrorKind kind = redirect               ? HttpErrorKind::Redirect
                             : response.status != 0 ? HttpErrorKind::Body
                                                    : HttpErrorKind::Request;
  return std::unexpected(HttpError(kind, url, message,
                                   "Curl { code: " + std::to_string(static_cast<int>(code)) +
                                       ", message: " + text::debug_quoted(message) + " }"));
}

asio::awaitable<std::expected<HttpResponse, HttpError>> http_get(std::string url,
                                                                 HttpOptions options) {
  using Result = std::expected<HttpResponse, HttpError>;
  // async_initiate suspends the coroutine until the handler runs; the Completion posts the result
  // to the handler's executor, so the coroutine resumes there while the transfer blocks only a
  // pool thread.
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Result)>(
      [](auto handler, std::string u, HttpOptions o) {
        auto done = detail::make_completion(std::move(handler));
        asio::post(transfers(), [done, u = std::move(u), o = std::move(o)] {
          done->finish(http_get_blocking(u, o));
        });
      },
      asio::use_awaitable, std::move(url), std::move(options));
}

}  // namespace updater
