/*
 * Assembles the application context in three steps and stops at the first failure: parse the
 * version text, resolve the capabilities against the framework manifests, then combine the config,
 * page assets and permissions. Each error text names the step that failed.
 */
#include "updater/app_context.h"

namespace updater {

std::expected<webview::Context, std::string> make_app_context() {
  auto version = webview::parse_semver(kVersionText);
  if (!version) return std::unexpected("invalid application version: " + version.error());
  auto permissions =
      webview::PermissionTable::resolve(webview::framework_manifests(), capabilities());
  if (!permissions) return std::unexpected("invalid capability: " + permissions.error());
  return webview::Context{app_config(std::move(*version)), page_assets(), std::move(*permissions)};
}

}  // namespace updater
