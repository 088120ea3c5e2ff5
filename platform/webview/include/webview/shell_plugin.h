#pragma once

#include "webview/builder.h"

namespace webview {

// The shell plugin: `open` hands a mailto:, tel: or web address that matches the built-in
// pattern to the user's default handler; its page script routes clicks on links with target
// "_blank" to it. Its other operations exist only to be refused.
[[nodiscard]] Plugin shell_plugin();

}  // namespace webview
