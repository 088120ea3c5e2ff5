/*
 * Setters return the builder for chaining; plugins accumulate in order, while a later handler or
 * setup step replaces the earlier one.
 */
#include "webview/builder.h"

namespace webview {

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupFn setup) {
  setup_ = std::move(setup);
  return *this;
}

}  // namespace webview
