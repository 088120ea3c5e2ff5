/*
 * Checks and formats the six-byte version reply. Its texts come from one to_chars helper in base
 * 10 or 16; the two list forms share a bracketed joiner, which writes "[]" for an empty span.
 */
#include "updater/version_reply.h"

#include <algorithm>
#include <charconv>

namespace updater {

bool has_version_header(const VersionReply& reply) {
  return std::ranges::equal(std::span(reply).first<2>(), kVersionReplyHeader);
}

namespace {

std::string number_text(std::uint8_t value, int base) {
  // Four chars suffice: a byte is at most 255, three decimal digits or "ff" in hex.
  char digits[4];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value, base).ptr;
  return std::string(digits, end);
}

template <class Format>
std::string bracketed(std::span<const std::uint8_t> bytes, Format format) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ", ";
    out += format(bytes[i]);
  }
  return out + "]";
}

}  // namespace

std::string version_text(const VersionReply& reply) {
  return number_text(reply[5], 10) + "." + number_text(reply[4], 10) + "." +
         number_text(reply[3], 10) + "." + number_text(reply[2], 10);
}

std::string hex_list(std::span<const std::uint8_t> bytes) {
  return bracketed(bytes, [](std::uint8_t b) { return number_text(b, 16); });
}

std::string decimal_list(std::span<const std::uint8_t> bytes) {
  return bracketed(bytes, [](std::uint8_t b) { return number_text(b, 10); });
}

}  // namespace updater
