/*
 * Builds the updater's fixed settings: the identity from the shared constants plus the parsed
 * version, one centred 1024 x 800 window loading index.html, the generated icon and no
 * content-security policy. It also builds the single capability that grants that window's local
 * content the core defaults and shell open.
 */
#include "updater/app_context.h"

namespace updater {

webview::AppConfig app_config(webview::SemVer version) {
  webview::AppConfig config;
  config.identity = {
      .product_name = std::string(kProductName),
      .version = std::move(version),
      .identifier = std::string(kIdentifier),
      .package_name = "zelk-vandrel-updater",
      .description = std::string(kProductName),
      .author = "Zelk Vandrel S.r.l.",  // the maker named by the page's rights notice
  };

  webview::WindowConfig main;
  // This label and the capability's window list both come from kMainWindowLabel, so the grant
  // stays attached to this window.
  main.label = std::string(kMainWindowLabel);
  main.url = "index.html";
  main.title = std::string(kProductName);
  main.width = 1024.0;
  main.height = 800.0;
  main.center = true;
  config.windows.push_back(std::move(main));

  config.icon = window_icon();
  config.security.csp = std::nullopt;  // served without a content-security policy
  return config;
}

std::vector<webview::Capability> capabilities() {
  return {{
      .identifier = "main-capability",
      .description = "The main window's page: the core default sets and opening links",
      .windows = {std::string(kMainWindowLabel)},
      .local = true,
      .permissions = {"core:default", "shell:allow-open"},
  }};
}

}  // namespace updater
