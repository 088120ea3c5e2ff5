/*
 * Writes a double in its shortest round-trip form and adds ".0" when it would otherwise look like
 * an integer, so 3 becomes "3.0".
 */
#include "messages.h"

#include <charconv>

namespace records::msg {

std::string describe_float(double value) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string out(buf, ec == std::errc{} ? end : buf);
  if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
  return out;
}

}  // namespace records::msg
