#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace updater {

// One diagnostic line on standard output, written in one piece so that lines of tasks running
// side by side do not interleave.
inline void write_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace updater
