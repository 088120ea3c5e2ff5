// The real bodies of the ten commands. This is the one place that connects the dispatcher with
// the libraries that implement them.

#include "os/locale.h"
#include "updater/command_surface.h"
#include "updater/device_commands.h"

namespace updater {
namespace {

// The constant the page shows as the application version (not the package version).
constexpr const char* kApplicationVersion = "1.0";

// PLACEHOLDER: bodies whose libraries have not landed in this branch yet (metadata: zelk_app;
// installation flows: zelk_flows; drivers: zelk_drivers). Each stands in for one entry of the
// table below and goes away when its library is linked here.
CommandTask<void> placeholder_install(AppHandlePtr, std::string) {
  co_return std::unexpected(
      AppError::with_message(AppErrorKind::_SystemError, "not available in this build"));
}
CommandTask<std::string> placeholder_metadata(AppHandlePtr) {
  co_return std::unexpected(
      AppError::with_message(AppErrorKind::_SystemError, "not available in this build"));
}
bool placeholder_drivers() {
  return false;
}

CommandTable make_production_table() {
  CommandTable table;
  table.find_zelk = find_zelk;
  table.get_zelk_vandrel_version = get_zelk_vandrel_version;
  table.enter_boot_mode = enter_boot_mode;
  table.install_setup = placeholder_install;              // PLACEHOLDER: updater::install_setup
  table.install_runtime = placeholder_install;            // PLACEHOLDER: updater::install_runtime
  table.get_application_metadata = placeholder_metadata;  // PLACEHOLDER: get_application_metadata
                                                          // + serialize_metadata_response
  table.has_zelk_drivers = placeholder_drivers;           // PLACEHOLDER: updater::has_zelk_drivers
  table.install_zelk_drivers = placeholder_drivers;  // PLACEHOLDER: updater::install_zelk_drivers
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
