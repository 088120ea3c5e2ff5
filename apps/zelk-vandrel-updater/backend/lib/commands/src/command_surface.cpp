/*
 * Routes page calls by exact name to the ten bodies of a CommandTable through kRoutes. Immediate
 * commands call their body inline and answer before dispatch_command returns. Task commands spawn
 * a coroutine that owns copies of the body and the call, decodes any argument, awaits the body and
 * hands its outcome to settle. settle is where a result becomes resolved JSON text and an AppError
 * becomes a rejection; each routed path answers its resolver exactly once.
 */
#include "updater/command_surface.h"

#include <array>
#include <string_view>
#include <type_traits>

#include "os/stdout_line.h"
#include "runtime/runtime.h"
#include "updater/command_args.h"
#include "webview/invoke_args.h"

namespace updater {
namespace {

using nlohmann::ordered_json;

// Result values in their compact JSON, fields in declared order.
ordered_json result_json(const FoundZelk& found) {
  // A two-element array in the order device, then port, matching the page's tuple shape.
  return ordered_json::array({zelk::to_json(found.first), zelk::to_json(found.second)});
}
ordered_json result_json(const ZelkVersion& found) {
  const auto& [info, port, version] = found;
  return ordered_json::array({zelk::to_json(info), zelk::to_json(port), version});
}
ordered_json result_json(const zelk::DevicePort& port) {
  return zelk::to_json(port);
}

// Answers a finished task body: its result's JSON, or its AppError's.
template <class T>
void settle(const webview::Invoke& call, std::expected<T, AppError> outcome) {
  // A failed body rejects with the AppError's JSON object, not with a text.
  if (!outcome) {
    call.resolver->reject(to_json(outcome.error()));
    return;
  }
  std::string text;
  try {
    if constexpr (std::is_void_v<T>) {
      text = "null";
    } else if constexpr (std::is_same_v<T, std::string>) {
      // The metadata body's string is already JSON, so it is passed on as it stands rather than
      // quoted again.
      text = *std::move(outcome);  // already written by its body
    } else {
      text = result_json(*outcome).dump();
    }
  } catch (const nlohmann::json::exception& error) {
    // Only a text that is not UTF-8 (say, a port name) makes the writer refuse.
    call.resolver->reject(error.what());
    return;
  }
  call.resolver->resolve(std::move(text));
}

// The tasks. Each takes its body and its call by value so both live in the task's own frame.

asio::awaitable<void> find_zelk_task(decltype(CommandTable::find_zelk) body, webview::Invoke call) {
  settle(call, co_await body());
}

asio::awaitable<void> get_zelk_vandrel_version_task(
    decltype(CommandTable::get_zelk_vandrel_version) body, webview::Invoke call) {
  settle(call, co_await body());
}

asio::awaitable<void> enter_boot_mode_task(decltype(CommandTable::enter_boot_mode) body,
                                           webview::Invoke call) {
  // Decoding uses call.command so the refusal names the command actually called, e.g.
  // install_runtime rather than install_setup, which share install_task.
  auto port = webview::decode_arg(call.body, call.command, "port", read_port_arg);
  if (!port) {
    // The body never runs on a bad argument; the page gets the decoder's full text.
    call.resolver->reject(port.error());
    co_return;
  }
  settle(call, co_await body(*std::move(port)));
}

// install_setup and install_runtime: "handle" comes from the call, then "binName".
asio::awaitable<void> install_task(decltype(CommandTable::install_setup) body,
                                   webview::Invoke call) {
  // The handle always comes from the invoke itself; a "handle" key sent by the page is never read.
  AppHandlePtr handle = call.app;
  auto bin_name = webview::decode_arg(call.body, call.command, "binName", read_string_arg);
  if (!bin_name) {
    call.resolver->reject(bin_name.error());
    co_return;
  }
  settle(call, co_await body(std::move(handle), *std::move(bin_name)));
}

asio::awaitable<void> get_application_metadata_task(
    decltype(CommandTable::get_application_metadata) body, webview::Invoke call) {
  settle(call, co_await body(call.app));
}

// Immediate commands, answered before the dispatcher returns.

void answer_bool(const webview::Invoke& call, bool value) {
  call.resolver->resolve(value ? "true" : "false");
}

void answer_language(const CommandTable& table, const webview::Invoke& call) {
  auto name = table.get_application_language();
  if (!name) {
    // On failure the error's debug text is written to stdout and the page gets a bare JSON null
    // rejection.
    os::print_line("get_language error: " + name.error().debug());
    call.resolver->reject(nullptr);
    return;
  }
  // Dumped as a JSON string, so it-IT reaches the page as "it-IT" with quotes.
  call.resolver->resolve(nlohmann::json(*name).dump());
}

using Route = void (*)(const CommandTable&, const webview::Invoke&);

// Six routes spawn a task and four answer inline; each task route copies its body out of the
// table, so the table need not outlive dispatch.
constexpr std::array<std::pair<std::string_view, Route>, 10> kRoutes{{
    {"find_zelk", [](const CommandTable& t,
                     const webview::Invoke& c) { runtime::spawn(find_zelk_task(t.find_zelk, c)); }},
    {"get_zelk_vandrel_version",
     [](const CommandTable& t, const webview::Invoke& c) {
       runtime::spawn(get_zelk_vandrel_version_task(t.get_zelk_vandrel_version, c));
     }},
    {"enter_boot_mode",
     [](const CommandTable& t, const webview::Invoke& c) {
       runtime::spawn(enter_boot_mode_task(t.enter_boot_mode, c));
     }},
    {"install_setup",
     [](const CommandTable& t, const webview::Invoke& c) {
       runtime::spawn(install_task(t.install_setup, c));
     }},
    {"install_runtime",
     [](const CommandTable& t, const webview::Invoke& c) {
       runtime::spawn(install_task(t.install_runtime, c));
     }},
    {"get_application_metadata",
     [](const CommandTable& t, const webview::Invoke& c) {
       runtime::spawn(get_application_metadata_task(t.get_application_metadata, c));
     }},
    {"has_zelk_drivers",
     [](const CommandTable& t, const webview::Invoke& c) { answer_bool(c, t.has_zelk_drivers()); }},
    {"install_zelk_drivers",
     [](const CommandTable& t, const webview::Invoke& c) {
       answer_bool(c, t.install_zelk_drivers());
     }},
    {"get_application_version",
     [](const CommandTable& t, const webview::Invoke& c) {
       c.resolver->resolve(nlohmann::json(t.get_application_version()).dump());
     }},
    {"get_application_language", answer_language},
}};

}  // namespace

bool dispatch_command(const CommandTable& table, const webview::Invoke& call) {
  // A linear scan with whole-text comparison: a trailing space, a different case or an embedded
  // NUL makes the name differ.
  for (const auto& [name, route] : kRoutes) {
    if (call.command == name) {
      route(table, call);
      return true;
    }
  }
  // The call is left untouched and unanswered for the caller to handle.
  return false;
}

bool dispatch_command(const webview::Invoke& call) {
  return dispatch_command(production_command_table(), call);
}

}  // namespace updater
