#pragma once

// What the web-view framework hands to the application's invoke handler for each page call, and
// what a handler may use of the application while it answers.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace webview {

// The application as command bodies see it. Implementations are thread-safe: task commands call
// them from the runtime's worker threads.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends `event` with `payload` to every web view of the application. Events and answers sent
  // from one thread reach the page in the order they were sent. Through the handle of a call
  // (`Invoke::app`), the calling window gets the event only while it still shows the document
  // that made the call.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

  // The application's local data folder: the user's local data folder joined with the
  // application identifier. Fails with the resolver's text ("unknown path") when the user's
  // folder cannot be found.
  [[nodiscard]] virtual std::expected<std::filesystem::path, std::string> app_local_data_dir()
      const = 0;
};

// Answers one page call. The first answer counts; any later one is ignored. Thread-safe.
class InvokeResolver {
 public:
  virtual ~InvokeResolver() = default;
  // Resolves the page's promise with `json_text`, a complete JSON document.
  virtual void resolve(std::string json_text) = 0;
  // Rejects the page's promise with `value`.
  virtual void reject(nlohmann::json value) = 0;
};

// The arguments of a call: one JSON value, or raw bytes when the page sent a binary payload.
using InvokeBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct Invoke {
  std::string command;
  InvokeBody body;
  std::shared_ptr<AppHandle> app;
  std::shared_ptr<InvokeResolver> resolver;
};

// Returns true when it took the call (and so answers it, now or later). On false the framework
// rejects the call with "Command <name> not found".
using InvokeHandler = std::function<bool(const Invoke&)>;

}  // namespace webview
