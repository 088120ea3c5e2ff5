/*
 * Puts the web-view builder together with the shell plugin, the command handler and the window
 * setup step. It builds the context on its own thread, then runs the application, and any start-up
 * failure ends the process.
 */
#include <updater/command_surface.h>
#include <webview/builder.h>
#include <webview/shell_plugin.h>

#include <memory>

#include "updater/app_context.h"
#include "updater/startup.h"

namespace updater {

void run(const ProgramSettings& settings) {
  webview::Builder builder = webview::Builder::default_settings();
  builder.plugin(webview::shell_plugin());
  // The table is built once, and every copy of the handler shares it through the shared pointer.
  builder.invoke_handler(
      [table = std::make_shared<const CommandTable>(make_command_table(settings))](
          const webview::Invoke& call) { return dispatch_command(*table, call); });
  builder.setup(setup_main_window);

  auto context = build_context_on_thread(kContextThreadStack, make_app_context);
  // exit_on_start_failure never returns, so `*context` below always holds a value.
  if (!context) exit_on_start_failure(context.error());

  auto ran = std::move(builder).run(std::move(*context));
  if (!ran) {
    exit_on_start_failure({StartFailure::Kind::Run,
                           "error while running the web-view application: " + ran.error().debug()});
  }
}

}  // namespace updater
