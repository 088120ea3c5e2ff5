#pragma once

// How much the resident set grows at its peak while a piece of code runs (Linux: the kernel's
// high-water mark is reset first, so earlier tests do not count).

#include <fstream>
#include <string>

namespace testkit {

// A line of /proc/self/status such as "VmHWM:     1234 kB", in bytes.
inline long status_bytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1)) * 1024;
  }
  return -1;
}

template <class Fn>
long peak_rss_growth(Fn&& fn) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = status_bytes("VmRSS");
  fn();
  return status_bytes("VmHWM") - before;
}

}  // namespace testkit
