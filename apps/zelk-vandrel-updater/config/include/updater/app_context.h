#pragma once

// The updater's fixed configuration: identity, window "main", icon, permissions and the embedded
// page, assembled into the context the web-view framework builds the application from.

#include <webview/app_config.h>
#include <webview/asset_set.h>
#include <webview/context.h>
#include <webview/permissions.h>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

inline constexpr std::string_view kProductName = "ZELK VANDREL Updater";
inline constexpr std::string_view kVersionText = "1.0.0";
inline constexpr std::string_view kIdentifier = "org.zelkvandrel.updater";
inline constexpr std::string_view kMainWindowLabel = "main";

// Everything but the version, which is parsed when the context is built.
[[nodiscard]] webview::AppConfig app_config(webview::SemVer version);

// The 32 x 32 RGBA window icon: a dark badge with a light outline and the family's name in light
// capitals, transparent above and below.
[[nodiscard]] webview::Icon window_icon();

// The one capability: window "main", local content only, the core default sets and shell open.
[[nodiscard]] std::vector<webview::Capability> capabilities();

// The built page, Brotli-compressed, with the recorded hash of its script.
[[nodiscard]] webview::AssetSet page_assets();

// Parses the version, resolves the permissions and assembles the context. Fails with a text
// naming what failed.
[[nodiscard]] std::expected<webview::Context, std::string> make_app_context();

}  // namespace updater
