#include "updater/app/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "text/debug_format.h"

namespace updater {

namespace {

std::string_view kind_name(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::Request:
      return "Request";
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
    case HttpErrorKind::Body:
      return "error reading response body";
    case HttpErrorKind::Decode:
      return "error decoding response body";
    case HttpErrorKind::TooLarge:
      return "response body too large";
  }
  return "error sending request";
}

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
  std::vector<std::uint8_t>& body;
  std::size_t limit;
  bool over_limit = false;
  bool out_of_memory = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& sink = *static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  if (n > sink.limit - sink.body.size()) {
    sink.over_limit = true;
    return 0;  // any count but n ends the transfer
  }
  try {
    // Grows as usual but never past the limit, so the memory held stays within it.
    const std::size_t needed = sink.body.size() + n;
    if (needed > sink.body.capacity()) {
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

// A transfer's completion: hands the result back on the awaiting coroutine's executor.
template <class Handler, class Work>
struct Pending {
  Pending(Handler h, Work w) : handler(std::move(h)), work(std::move(w)) {}
  template <class Result>
  void finish(Result result) {
    auto executor = work.get_executor();
    asio::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
      std::move(handler)(std::move(result));
    });
  }
  Handler handler;
  Work work;
};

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
  char detail[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // required with several threads
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
  BodySink sink{response.body, options.body_limit};
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.ca_file) {
    curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file->c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, to_long(options.connect_timeout));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, to_long(options.total_timeout));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(
      h, CURLOPT_LOW_SPEED_TIME,
      std::max(1L, static_cast<long>(
                       std::chrono::ceil<std::chrono::seconds>(options.stall_timeout).count())));

  const CURLcode code = curl_easy_perform(h);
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
  // A status line means the request went out and was answered; what failed is the body.
  const HttpErrorKind kind = response.status != 0 ? HttpErrorKind::Body : HttpErrorKind::Request;
  return std::unexpected(HttpError(kind, url, message,
                                   "Curl { code: " + std::to_string(static_cast<int>(code)) +
                                       ", message: " + text::debug_quoted(message) + " }"));
}

asio::awaitable<std::expected<HttpResponse, HttpError>> http_get(std::string url,
                                                                 HttpOptions options) {
  using Result = std::expected<HttpResponse, HttpError>;
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Result)>(
      [](auto handler, std::string u, HttpOptions o) {
        // The work guard keeps the runtime alive until the answer has been handed back.
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        auto executor = work.get_executor();
        auto state = std::make_shared<Pending<decltype(handler), decltype(work)>>(
            std::move(handler), std::move(work));
        try {
          std::thread([state, u = std::move(u), o = std::move(o)]() mutable {
            state->finish(http_get_blocking(u, o));
          }).detach();
        } catch (const std::system_error& e) {
          state->finish(std::unexpected(
              HttpError(HttpErrorKind::Request, u, e.what(),
                        "Thread { message: " + text::debug_quoted(e.what()) + " }")));
        }
      },
      asio::use_awaitable, std::move(url), std::move(options));
}

}  // namespace updater
