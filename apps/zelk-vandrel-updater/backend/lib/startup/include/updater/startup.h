#pragma once

// The program's start: assembling the web-view application, building its context on a thread of
// its own, and sizing the main window by the primary monitor.

#include <updater/program_settings.h>
#include <webview/app.h>
#include <webview/context.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace updater {

// Stack of the thread that builds the application context.
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Builds and runs the application with the commands over `settings`. Closing the window ends the
// process with exit code 0; a start-up failure ends it with exit code 101 after one line on
// standard error.
void run(const ProgramSettings& settings);

// The setup step: sizes window "main" by the logical height of the sizing monitor and centres
// it. Always succeeds; a missing window or monitor, or a failed resize or centring, changes
// nothing.
[[nodiscard]] std::expected<void, webview::Error> setup_main_window(webview::App& app);

// The monitor whose height sizes the window: the primary one, else (no primary, as on Wayland)
// the display's first; none without monitors. It is chosen before the window is first shown, when
// no monitor shows the window yet.
[[nodiscard]] std::optional<webview::Monitor> sizing_monitor(const webview::Monitors& monitors);

// 800 when the monitor is more than 900 logical pixels high (physical height / scale), else 640.
[[nodiscard]] double main_window_height(std::uint32_t physical_height, double scale_factor);

// Why start-up stopped, with the line to write to standard error.
struct StartFailure {
  enum class Kind { ThreadSpawn, ContextBuild, Run } kind;
  std::string message;
};

// Runs `make` on a new thread with a stack of `stack_size` bytes and waits for its result.
[[nodiscard]] std::expected<webview::Context, StartFailure> build_context_on_thread(
    std::size_t stack_size, std::function<std::expected<webview::Context, std::string>()> make);

// Writes the failure's line to standard error and ends the process with exit code 101.
[[noreturn]] void exit_on_start_failure(const StartFailure& failure);

}  // namespace updater
