#include "updater/app_context.h"

namespace updater {
namespace page {
// Generated from the built page by webview_asset_pack.
webview::AssetSet asset_set();
}  // namespace page

webview::AssetSet page_assets() {
  return page::asset_set();
}

}  // namespace updater
