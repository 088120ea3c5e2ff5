// The event plugin's four operations. Delivery is page-side: the bridge keeps its listeners and
// every emission goes to every page (or to the windows named), so `listen` and `unlisten` only
// confirm the page's own bookkeeping.

#include "host.h"

namespace webview::detail {
namespace {

using Result = std::expected<nlohmann::json, std::string>;

// Only ASCII letters, digits, '-', '/', ':' and '_' pass. "app:ready" passes and "a b" fails. The
// empty name fails too, which also rejects a missing or non-string "event", since the caller turns
// those into "".
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Invalid UTF-8 in the payload is replaced rather than thrown on. A missing payload is sent as the
// JSON text null.
std::string payload_text(const nlohmann::json& args) {
  return args.contains("payload")
             ? args["payload"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
             : "null";
}

// The host stores nothing. It only checks that "handler" is an unsigned integer and echoes it back
// to the page.
Result listen(Host&, const nlohmann::json& args, const std::string&) {
  if (!args.contains("handler") || !args["handler"].is_number_unsigned()) {
    return std::unexpected(std::string("listen needs a handler id"));
  }
  return args["handler"];
}

Result unlisten(Host&, const nlohmann::json&, const std::string&) {
  return nullptr;
}

Result emit(Host& host, const nlohmann::json& args, const std::string& event) {
  host.emit(event, payload_text(args), nullptr);
  return nullptr;
}

// The target may be a bare label string or an object with a string "label". Anything else is
// refused. The label is passed to Host::emit to limit which windows receive the event.
Result emit_to(Host& host, const nlohmann::json& args, const std::string& event) {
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
  host.emit(event, payload_text(args), &label);
  return nullptr;
}

}  // namespace

std::expected<nlohmann::json, std::string> call_event_plugin(Host& host, std::string_view operation,
                                                             const nlohmann::json& args) {
  using Handler = Result (*)(Host&, const nlohmann::json&, const std::string&);
  // The event name is checked before any handler runs, so even "unlisten" with a bad name is
  // refused.
  static constexpr std::pair<std::string_view, Handler> kOperations[] = {
      {"listen", listen}, {"unlisten", unlisten}, {"emit", emit}, {"emit_to", emit_to}};
  for (const auto& [name, handler] : kOperations) {
    if (name != operation) continue;
    const std::string event =
        args.is_object() && args.contains("event") && args["event"].is_string()
            ? args["event"].get<std::string>()
            : std::string();
    if (!valid_event_name(event)) {
      return std::unexpected(std::string(
          "invalid event name: only alphanumeric characters, `-`, `/`, `:` and `_` are allowed"));
    }
    return handler(host, args, event);
  }
  return std::unexpected("plugin:event|" + std::string(operation) +
                         " is not available in this application");
}

}  // namespace webview::detail
