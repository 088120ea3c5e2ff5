// The page's context menu keeps its editing items and loses every navigation item.

#include <gtest/gtest.h>

#include <vector>

#include "host.h"

namespace {

// Flattens the menu into its actions in order, writing separators as NO_ACTION so they compare
// equal to kSeparator.
std::vector<WebKitContextMenuAction> actions(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> out;
  for (GList* at = webkit_context_menu_get_items(menu); at != nullptr; at = at->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(at->data);
    out.push_back(webkit_context_menu_item_is_separator(item)
                      ? WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                      : webkit_context_menu_item_get_stock_action(item));
  }
  return out;
}

// The inverse of actions: NO_ACTION becomes a separator item and every other value a stock item.
WebKitContextMenu* menu_of(const std::vector<WebKitContextMenuAction>& items) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (WebKitContextMenuAction action : items) {
    webkit_context_menu_append(menu, action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                                         ? webkit_context_menu_item_new_separator()
                                         : webkit_context_menu_item_new_from_stock_action(action));
  }
  return menu;
}

// NO_ACTION serves as the separator marker in both helpers.
constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

TEST(ContextMenu, KeepsOnlyEditingItems) {
  struct Case {
    std::vector<WebKitContextMenuAction> offered;
    std::vector<WebKitContextMenuAction> kept;
    bool nothing_left;
  };
  // Navigation, link, image and inspect items go while editing items stay. In the text field case,
  // removing GO_BACK leaves two separators in a row, which collapse to one; in the selection case,
  // the separator before RELOAD goes because nothing follows it.
  for (const Case& c : {
           // What the engine offers on the page's background.
           Case{{WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                 WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator,
                 WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
                {},
                true},
           // On a link or an image.
           Case{{WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
                 WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                 WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, kSeparator,
                 WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW},
                {},
                true},
           // On selected text.
           Case{{WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
                {WEBKIT_CONTEXT_MENU_ACTION_COPY},
                false},
           // In a text field.
           Case{{WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                 WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator,
                 WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator,
                 WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, kSeparator,
                 WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI},
                {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                 WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator,
                 WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator,
                 WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI},
                false},
       }) {
    WebKitContextMenu* menu = menu_of(c.offered);
    // keep_editing_items returns true exactly when no item remains, as in the first two cases.
    EXPECT_EQ(webview::detail::keep_editing_items(menu), c.nothing_left);
    EXPECT_EQ(actions(menu), c.kept);
    // Each menu built for a case is released once checked.
    g_object_unref(menu);
  }
}

}  // namespace
