#pragma once

#include "webview/app_config.h"
#include "webview/asset_set.h"
#include "webview/permissions.h"

namespace webview {

// Everything an application is built from, assembled once at start and read-only afterwards.
struct Context {
  AppConfig config;
  AssetSet assets;
  PermissionTable permissions;
};

}  // namespace webview
