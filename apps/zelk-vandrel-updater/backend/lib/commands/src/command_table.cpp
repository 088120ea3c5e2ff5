// The real bodies of the ten commands. This is the one place that connects the dispatcher with
// the libraries that implement them.

#include "os/locale.h"
#include "updater/answered_release.h"
#include "updater/app/metadata_fetch.h"
#include "updater/app/metadata_json.h"
#include "updater/command_surface.h"
#include "updater/device_commands.h"
#include "updater/driver_commands.h"
#include "updater/install_flows.h"

namespace updater {
namespace {

// The constant the page shows as the application version (not the package version).
constexpr const char* kApplicationVersion = "1.0";

FetchSettings fetch_settings(const ProgramSettings& settings) {
  FetchSettings fetch;
  if (!settings.metadata_url.empty()) fetch.metadata_url = std::string(settings.metadata_url);
  if (!settings.ca_file.empty()) {
    fetch.document.ca_file = std::filesystem::path(settings.ca_file);
    fetch.image.ca_file = std::filesystem::path(settings.ca_file);
  }
  return fetch;
}

DriverSetup driver_setup(const ProgramSettings& settings) {
  DriverSetup setup = system_driver_setup();
  if (!settings.rules_dirs.empty()) {
    setup.rules_dirs.assign(settings.rules_dirs.begin(), settings.rules_dirs.end());
  }
  return setup;
}

CommandTask<std::string> application_metadata(AppHandlePtr app, FetchSettings settings) {
  auto answer = co_await get_application_metadata(std::move(app), std::move(settings));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // What the page now shows as the release is what the installations will write.
  note_answered_release(answer->first);
  co_return serialize_metadata_response(answer->first, answer->second);
}

}  // namespace

CommandTable make_command_table(const ProgramSettings& settings) {
  CommandTable table;
  table.find_zelk = find_zelk;
  table.get_zelk_vandrel_version = get_zelk_vandrel_version;
  table.enter_boot_mode = enter_boot_mode;
  table.install_setup = install_setup;
  table.install_runtime = install_runtime;
  // The coroutine takes its own copy of the settings: the table may go before the task ends.
  table.get_application_metadata = [fetch = fetch_settings(settings)](AppHandlePtr app) {
    return application_metadata(std::move(app), fetch);
  };
  // The shipped program finds udev's folders and the data folder at each call.
  if (settings.rules_dirs.empty()) {
    table.has_zelk_drivers = has_zelk_drivers;
    table.install_zelk_drivers = install_zelk_drivers;
  } else {
    table.has_zelk_drivers = [setup = driver_setup(settings)] {
      return has_zelk_drivers_with(setup);
    };
    table.install_zelk_drivers = [setup = driver_setup(settings)] {
      return install_zelk_drivers_with(setup);
    };
  }
  table.get_application_version = [] { return std::string(kApplicationVersion); };
  table.get_application_language = os::user_locale_name;
  return table;
}

const CommandTable& production_command_table() {
  static const CommandTable table = make_command_table(kShippedSettings);
  return table;
}

}  // namespace updater
