#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace updater {

// One diagnostic line on standard output, written in one piece.
inline void print_line(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace updater
