#pragma once

// The page's ten commands: matched by exact name, the four immediate ones answered on the calling
// (main) thread, the six task commands each run as its own task on the runtime's pool. The bodies
// come from a table so the surface can be exercised without devices, network or drivers.

#include <asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "os/io_error.h"
#include "updater/app_error.h"
#include "updater/program_settings.h"
#include "webview/ipc.h"
#include "zelk_serial/device_types.h"

namespace updater {

template <class T>
using CommandTask = asio::awaitable<std::expected<T, AppError>>;

using FoundZelk = std::pair<zelk::DeviceInfo, zelk::DevicePort>;
using ZelkVersion = std::tuple<zelk::DeviceInfo, zelk::DevicePort, std::string>;
using AppHandlePtr = std::shared_ptr<webview::AppHandle>;

// One body per command. Each call of a task body is awaited to its end inside its own task.
struct CommandTable {
  std::function<CommandTask<FoundZelk>()> find_zelk;
  std::function<CommandTask<ZelkVersion>()> get_zelk_vandrel_version;
  std::function<CommandTask<zelk::DevicePort>(zelk::DevicePort)> enter_boot_mode;
  std::function<CommandTask<void>(AppHandlePtr, std::string)> install_setup;
  std::function<CommandTask<void>(AppHandlePtr, std::string)> install_runtime;
  // Answers the metadata result already written as its compact JSON.
  std::function<CommandTask<std::string>(AppHandlePtr)> get_application_metadata;
  std::function<bool()> has_zelk_drivers;
  std::function<bool()> install_zelk_drivers;
  std::function<std::string()> get_application_version;
  std::function<std::expected<std::string, os::IoError>()> get_application_language;
};

// Takes `call` when its name is one of the ten, byte for byte, and answers it (immediate command)
// or hands it to a new task that will. Answers false, leaving the call unanswered, otherwise.
// Task commands copy the body they run, so `table` need only live for this call.
[[nodiscard]] bool dispatch_command(const CommandTable& table, const webview::Invoke& call);

// The same over the real bodies: the dispatcher the window registers.
[[nodiscard]] bool dispatch_command(const webview::Invoke& call);

// The real bodies.
[[nodiscard]] const CommandTable& production_command_table();

// The real bodies over the given settings (the shipped ones give the production table).
[[nodiscard]] CommandTable make_command_table(const ProgramSettings& settings);

}  // namespace updater
