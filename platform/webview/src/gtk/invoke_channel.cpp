// The page -> application call channel: each call arrives as one JSON message from the window's
// bridge, carrying the per-run key; its answer goes back as a script run in that page. Answers
// and events all pass through the main loop, so they reach a page in the order they were sent.

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <exception>

#include "host.h"

namespace webview::detail {
namespace {

class Resolver final : public InvokeResolver {
 public:
  Resolver(Host& host, std::string window_label, std::uint64_t id)
      : host_(host), window_label_(std::move(window_label)), id_(id) {}

  void resolve(std::string json_text) override { answer(true, std::move(json_text)); }

  void reject(nlohmann::json value) override {
    answer(false, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

 private:
  void answer(bool ok, std::string text) {
    if (answered_.exchange(true)) return;
    post_to_main_loop([&host = host_, label = window_label_, id = id_, ok, text = std::move(text)] {
      host.settle(label, id, ok, text);
    });
  }

  Host& host_;
  std::string window_label_;
  std::uint64_t id_;
  std::atomic<bool> answered_{false};
};

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void Host::receive_call(HostWindow& window, std::string_view message) {
  nlohmann::json call = nlohmann::json::parse(message, nullptr, false);
  // Without the run's key the message did not come from our bridge: it gets no answer at all.
  if (!call.is_object() || !call.contains("key") || call["key"] != invoke_key_) return;
  if (!call.contains("id") || !call["id"].is_number_unsigned() || !call.contains("cmd") ||
      !call["cmd"].is_string()) {
    return;
  }
  const std::uint64_t id = call["id"].get<std::uint64_t>();
  const std::string command = call["cmd"].get<std::string>();
  auto resolver = std::make_shared<Resolver>(*this, window.label(), id);

  InvokeBody body = nlohmann::json::object();
  if (call.contains("bytes")) {
    if (!call["bytes"].is_string()) {
      resolver->reject("invalid bytes payload for command " + command);
      return;
    }
    gsize length = 0;
    guchar* raw = g_base64_decode(call["bytes"].get_ref<const std::string&>().c_str(), &length);
    body = std::vector<std::uint8_t>(raw, raw + length);
    g_free(raw);
  } else if (call.contains("args")) {
    body = call["args"];
  }

  if (command.starts_with("plugin:")) {
    const nlohmann::json& args = std::holds_alternative<nlohmann::json>(body)
                                     ? std::get<nlohmann::json>(body)
                                     : nlohmann::json::object();
    auto result = call_framework(window, command, args);
    if (result) {
      resolver->resolve(result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } else {
      resolver->reject(result.error());
    }
    return;
  }

  // The application's commands answer only its own pages; the framework's operations are
  // refused above by the permission table, which knows the origin too.
  if (!window.shows_local_content()) {
    resolver->reject("invoke of " + command + " refused: origin \"" + window.current_origin() +
                     "\" is not the application's own");
    return;
  }

  bool handled = false;
  if (handler_) {
    try {
      handled = handler_(Invoke{command, std::move(body), handle_, resolver});
    } catch (const std::exception& error) {
      resolver->reject("command " + command + " failed: " + error.what());
      return;
    }
  }
  if (!handled) resolver->reject("Command " + command + " not found");
}

std::expected<nlohmann::json, std::string> Host::call_framework(HostWindow& window,
                                                                std::string_view operation,
                                                                const nlohmann::json& args) {
  Caller caller{window.label(), window.shows_local_content(), window.current_origin()};
  auto allowed = context_.permissions.check(operation, caller);
  if (!allowed) return std::unexpected(allowed.error());

  // "plugin:<name>|<operation>"
  std::string_view rest = operation.substr(7);
  std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return std::unexpected(std::string(operation) + " not found");
  std::string_view plugin = rest.substr(0, bar);
  std::string_view op = rest.substr(bar + 1);

  if (plugin == "event") {
    std::string event = args.contains("event") && args["event"].is_string()
                            ? args["event"].get<std::string>()
                            : std::string();
    if (!valid_event_name(event)) {
      return std::unexpected(std::string(
          "invalid event name: only alphanumeric characters, `-`, `/`, `:` and `_` are allowed"));
    }
    if (op == "emit" || op == "emit_to") {
      std::string payload =
          args.contains("payload")
              ? args["payload"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              : "null";
      if (op == "emit") {
        emit(event, payload, nullptr);
        return nullptr;
      }
      const nlohmann::json* target = args.contains("target") ? &args["target"] : nullptr;
      std::string label;
      if (target != nullptr && target->is_string()) {
        label = target->get<std::string>();
      } else if (target != nullptr && target->is_object() && target->contains("label") &&
                 (*target)["label"].is_string()) {
        label = (*target)["label"].get<std::string>();
      } else {
        return std::unexpected(std::string("emit_to needs a target window label"));
      }
      emit(event, payload, &label);
      return nullptr;
    }
  }
  for (const Plugin& p : plugins_) {
    if (p.name == plugin && p.handle) return p.handle(PluginCall{op, args, *this, window});
  }
  return call_core_plugin(*this, window, plugin, op, args);
}

void Host::settle(const std::string& window_label, std::uint64_t id, bool ok,
                  const std::string& json_text) {
  HostWindow* w = window(window_label);
  if (w == nullptr) return;
  w->evaluate("window.__ZELK_IPC_HOST__&&window.__ZELK_IPC_HOST__.settle(" + std::to_string(id) +
              "," + (ok ? "true" : "false") + "," + js_string(json_text) + ");");
}

void Host::emit(const std::string& event, const std::string& payload_json,
                const std::string* target) {
  std::string script = "window.__ZELK_IPC_HOST__&&window.__ZELK_IPC_HOST__.event(" +
                       js_string(event) + "," + js_string(payload_json) + "," +
                       (target != nullptr ? js_string(*target) : std::string("null")) + ");";
  for (HostWindow* w : windows()) {
    if (target == nullptr || w->label() == *target) w->evaluate(script);
  }
}

}  // namespace webview::detail
