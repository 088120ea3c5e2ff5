#pragma once

// Assembles an application: its plugins, the handler of the page's command calls and one setup
// step, then runs it from its context.

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "webview/app.h"
#include "webview/context.h"
#include "webview/ipc.h"

namespace webview {

// One call of a plugin operation by a page, after its permission check.
struct PluginCall {
  std::string_view operation;  // "open" for "plugin:shell|open"
  const nlohmann::json& args;
  App& app;
  WebviewWindow& window;  // the calling window
};

struct Plugin {
  std::string name;  // "shell": its operations are "plugin:shell|<op>"
  // Injected into the application's own pages after the framework's own, with "@PAGE_API@"
  // replaced by the page-side interface's global name.
  std::string page_script;
  // Answers a call with a JSON value, or refuses it with a text.
  std::function<std::expected<nlohmann::json, std::string>(const PluginCall&)> handle;
};

// Runs once on the main thread when the event loop is ready and the configured windows exist.
using SetupFn = std::function<std::expected<void, Error>(App&)>;

class Builder {
 public:
  [[nodiscard]] static Builder default_settings() { return Builder{}; }

  Builder& plugin(Plugin plugin);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupFn setup);

  // Builds the application from `context` and runs its event loop on the calling thread, which
  // must be the main thread. Closing the last window ends the process with exit code 0, so this
  // comes back only with the error that kept the application from being built or from starting
  // (a failed setup step, as ErrorKind::Setup with the step's error in its message).
  [[nodiscard]] std::expected<void, Error> run(Context context) &&;

 private:
  std::vector<Plugin> plugins_;
  InvokeHandler invoke_handler_;
  SetupFn setup_;
};

}  // namespace webview
