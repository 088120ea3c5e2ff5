// Page-sent arguments of any shape: decoding answers a value or an argument text, never more.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/command_args.h"
#include "webview/invoke_args.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Parses without exceptions, so input that is not JSON comes back discarded and ends the run
  // early.
  const auto args = nlohmann::json::parse(data, data + size, nullptr, false);
  if (args.is_discarded()) return 0;
  const webview::InvokeBody body = args;

  const auto port = webview::decode_arg(body, "enter_boot_mode", "port", updater::read_port_arg);
  const auto bin_name =
      webview::decode_arg(body, "install_setup", "binName", updater::read_string_arg);

  constexpr std::string_view port_prefix = "invalid args `port` for command `enter_boot_mode`: ";
  constexpr std::string_view bin_prefix = "invalid args `binName` for command `install_setup`: ";
  // A refusal must start with the prefix naming its key and command, whatever the body's shape;
  // any other text aborts the run.
  if (!port && !port.error().starts_with(port_prefix)) std::abort();
  if (!bin_name && !bin_name.error().starts_with(bin_prefix)) std::abort();
  // A decoded binName can only come from an object whose binName member is that same string.
  if (bin_name && !(args.is_object() && args.at("binName") == *bin_name)) std::abort();
  return 0;
}
