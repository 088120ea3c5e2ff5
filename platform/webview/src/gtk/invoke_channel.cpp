// The page -> application call channel: each call arrives as one text from the window's bridge,
// "<key> <document> <id> <JSON body>"; its answer goes back as a script run in that page. Id 0
// carries no call: "<key> <document> 0 " tells the host the operator pressed a key or a button
// in the page (a trusted input event), which the navigation policy counts. Answers
// and events all pass through the main loop, so they reach a page in the order they were sent.
//
// A message is checked before it is read: the key first (a message without it gets no answer:
// it did not come from our bridge), then its size and nesting, so that no page can make the host
// copy without bound or recurse deeply. From then on every call gets exactly one answer.

#include <glib.h>

#include <atomic>
#include <charconv>
#include <exception>
#include <optional>

#include "host.h"
#include "webview/json_depth.h"

namespace webview::detail {
namespace {

constexpr std::size_t kKeyLength = 32;       // hex digits of the run's key
constexpr std::size_t kDocumentLength = 32;  // hex digits of a document's token
constexpr std::size_t kMaxIdLength = 20;     // decimal digits of a 64-bit id
constexpr std::size_t kHeadLength = kKeyLength + 1 + kDocumentLength + 1 + kMaxIdLength + 1;

class Resolver final : public InvokeResolver {
 public:
  Resolver(Host& host, CallOrigin origin, std::uint64_t id)
      : host_(host), origin_(std::move(origin)), id_(id) {}

  void resolve(std::string json_text) override { answer(true, std::move(json_text)); }

  void reject(nlohmann::json value) override {
    answer(false, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

 private:
  void answer(bool ok, std::string text) {
    if (answered_.exchange(true)) return;
    post_to_main_loop([&host = host_, origin = origin_, id = id_, ok, text = std::move(text)] {
      host.settle(origin, id, ok, text);
    });
  }

  Host& host_;
  CallOrigin origin_;
  std::uint64_t id_;
  std::atomic<bool> answered_{false};
};

// The application as one call's command sees it: its events belong to the calling document.
class CallHandle final : public AppHandle {
 public:
  CallHandle(Host& host, std::shared_ptr<AppHandle> app, CallOrigin origin)
      : host_(host), app_(std::move(app)), origin_(std::move(origin)) {}

  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::string name(event);
    std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    post_to_main_loop([&host = host_, origin = origin_, name = std::move(name),
                       text = std::move(text)] { host.emit(name, text, nullptr, &origin); });
  }

  std::expected<std::filesystem::path, std::string> app_local_data_dir() const override {
    return app_->app_local_data_dir();
  }

 private:
  Host& host_;
  std::shared_ptr<AppHandle> app_;
  CallOrigin origin_;
};

bool is_hex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A JavaScript string's length in UTF-16 units and its first `n` units, read without copying the
// rest of it.
std::optional<std::pair<double, std::string>> read_head(JSCValue* value, std::size_t n) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  JSCValue* length = jsc_value_object_get_property(value, "length");
  const double units =
      length != nullptr && jsc_value_is_number(length) ? jsc_value_to_double(length) : -1;
  if (length != nullptr) g_object_unref(length);
  JSCValue* head = jsc_value_object_invoke_method(value, "slice", G_TYPE_INT, 0, G_TYPE_INT,
                                                  static_cast<int>(n), G_TYPE_NONE);
  if (head == nullptr) return std::nullopt;
  std::optional<std::pair<double, std::string>> out;
  if (jsc_value_is_string(head) && units >= 0) {
    gchar* text = jsc_value_to_string(head);
    out.emplace(units, text != nullptr ? text : "");
    g_free(text);
  }
  g_object_unref(head);
  return out;
}

std::string over_limit_text() {
  return "call refused: its message is over the limit of " + std::to_string(kMessageLimit) +
         " bytes";
}

}  // namespace

void Host::receive_call(HostWindow& window, JSCValue* message) {
  auto head = read_head(message, kHeadLength);
  if (!head) return;
  const std::string_view text = head->second;
  if (text.size() <= kKeyLength || text.substr(0, kKeyLength) != invoke_key_ ||
      text[kKeyLength] != ' ') {
    return;
  }
  const std::size_t doc_at = kKeyLength + 1;
  const std::size_t id_at = doc_at + kDocumentLength + 1;
  if (text.size() <= id_at || !is_hex(text.substr(doc_at, kDocumentLength)) ||
      text[id_at - 1] != ' ') {
    return;
  }
  const std::size_t id_end = text.find(' ', id_at);
  std::uint64_t id = 0;
  if (id_end == std::string_view::npos ||
      std::from_chars(text.data() + id_at, text.data() + id_end, id).ptr != text.data() + id_end) {
    return;
  }
  if (id == 0) {
    window.note_input();
    return;
  }
  CallOrigin origin{window.label(), window.generation(),
                    std::string(text.substr(doc_at, kDocumentLength))};
  auto resolver = std::make_shared<Resolver>(*this, origin, id);

  // A UTF-16 unit is at least one byte of UTF-8: a text this long is too big whatever it holds.
  const std::size_t body_at = id_end + 1;
  if (head->first > static_cast<double>(body_at + kMessageLimit)) {
    resolver->reject(over_limit_text());
    return;
  }
  gchar* raw = jsc_value_to_string(message);
  std::string whole(raw != nullptr ? raw : "");
  g_free(raw);
  const std::string_view body = std::string_view(whole).substr(std::min(body_at, whole.size()));
  if (body.size() > kMessageLimit) {
    resolver->reject(over_limit_text());
    return;
  }
  if (json_depth(body, kMessageDepthLimit) > kMessageDepthLimit) {
    resolver->reject("call refused: its message nests deeper than " +
                     std::to_string(kMessageDepthLimit) + " levels");
    return;
  }
  handle_call(window, resolver, origin, body);
}

void Host::handle_call(HostWindow& window, const std::shared_ptr<InvokeResolver>& resolver,
                       const CallOrigin& origin, std::string_view text) {
  nlohmann::json call;
  try {
    call = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    // Not the reader's text: it would quote the offending input, which may be large.
    resolver->reject("call refused: its message is not valid JSON (at byte " +
                     std::to_string(error.byte) + ")");
    return;
  }
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
    resolver->reject("call refused: its message names no command");
    return;
  }
  const std::string command = call["cmd"].get<std::string>();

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
    body = std::move(call["args"]);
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
    auto app = std::make_shared<CallHandle>(*this, handle_, origin);
    try {
      handled = handler_(Invoke{command, std::move(body), std::move(app), resolver});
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

  if (plugin == "event") return call_event_plugin(*this, op, args);
  for (const Plugin& p : plugins_) {
    if (p.name == plugin && p.handle) return p.handle(PluginCall{op, args, *this, window});
  }
  return call_core_plugin(*this, window, plugin, op, args);
}

void Host::settle(const CallOrigin& to, std::uint64_t id, bool ok, const std::string& json_text) {
  HostWindow* w = window(to.window_label);
  if (w == nullptr || w->generation() != to.generation || !w->shows_local_content()) return;
  const std::string api = "window." + std::string(kHostApiGlobal);
  w->evaluate(api + "&&" + api + ".settle(" + js_string(to.document) + "," + std::to_string(id) +
              "," + (ok ? "true" : "false") + "," + js_string(json_text) + ");");
}

void Host::emit(const std::string& event, const std::string& payload_json,
                const std::string* target, const CallOrigin* from) {
  const std::string api = "window." + std::string(kHostApiGlobal);
  for (HostWindow* w : windows()) {
    if (target != nullptr && w->label() != *target) continue;
    if (!w->shows_local_content()) continue;
    std::string document;
    if (from != nullptr && w->label() == from->window_label) {
      if (w->generation() != from->generation) continue;
      document = from->document;
    }
    w->evaluate(api + "&&" + api + ".event(" + js_string(document) + "," + js_string(event) + "," +
                js_string(payload_json) + "," +
                (target != nullptr ? js_string(*target) : std::string("null")) + ");");
  }
}

}  // namespace webview::detail
