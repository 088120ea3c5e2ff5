#pragma once

// The names under which the framework's page-side script meets the page and the host. The host
// writes them into the script it injects, so this is the only place that spells them.

#include <string_view>

namespace webview {

// The page-side interface: `window.__WEBVIEW_IPC__.invoke(...)`, `.listen(...)`.
inline constexpr std::string_view kPageApiGlobal = "__WEBVIEW_IPC__";
// The object through which the host hands answers and events to the page's script.
inline constexpr std::string_view kHostApiGlobal = "__WEBVIEW_IPC_HOST__";
// The script message handler that carries the page's calls to the host.
inline constexpr std::string_view kMessageHandler = "__webview_ipc";

}  // namespace webview
