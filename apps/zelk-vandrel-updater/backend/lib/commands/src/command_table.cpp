// The real bodies of the ten commands. This is the one place that connects the dispatcher with
// the libraries that implement them.

#include "os/locale.h"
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

CommandTask<std::string> application_metadata(AppHandlePtr app) {
  auto answer = co_await get_application_metadata(std::move(app));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return serialize_metadata_response(answer->first, answer->second);
}

CommandTable make_production_table() {
  CommandTable table;
  table.find_zelk = find_zelk;
  table.get_zelk_vandrel_version = get_zelk_vandrel_version;
  table.enter_boot_mode = enter_boot_mode;
  table.install_setup = install_setup;
  table.install_runtime = install_runtime;
  table.get_application_metadata = application_metadata;
  table.has_zelk_drivers = has_zelk_drivers;
  table.install_zelk_drivers = install_zelk_drivers;
  table.get_application_version = [] { return std::string(kApplicationVersion); };
  table.get_application_language = os::user_locale_name;
  return table;
}

}  // namespace

const CommandTable& production_command_table() {
  static const CommandTable table = make_production_table();
  return table;
}

}  // namespace updater
