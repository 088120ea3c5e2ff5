// The page's context menu: the window has no navigation of its own (no Back, Forward, Stop or
// Reload), so only the items that edit or copy text stay.

#include <algorithm>
#include <array>

#include "host.h"

namespace webview::detail {
namespace {

constexpr std::array kEditing = {
    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
    WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
};

bool keeps(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return true;
  return std::ranges::find(kEditing, webkit_context_menu_item_get_stock_action(item)) !=
         kEditing.end();
}

}  // namespace

bool keep_editing_items(WebKitContextMenu* menu) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* at = items; at != nullptr; at = at->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(at->data);
    if (!keeps(item)) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // Separators left at either end or side by side separate nothing.
  bool previous_separator = true;
  items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* at = items; at != nullptr; at = at->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(at->data);
    const bool separator = webkit_context_menu_item_is_separator(item) != FALSE;
    if (separator && (previous_separator || at->next == nullptr)) {
      webkit_context_menu_remove(menu, item);
    } else {
      previous_separator = separator;
    }
  }
  g_list_free(items);
  // A trailing separator whose follower was removed above.
  const guint n = webkit_context_menu_get_n_items(menu);
  if (n > 0) {
    WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, n - 1);
    if (webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
  }
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace webview::detail
