#include "os/stdout_line.h"

#include <unistd.h>

#include <cstdio>
#include <span>
#include <string>

#include "os/unique_fd.h"

namespace os {

void print_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  flockfile(stdout);
  std::fflush(stdout);
  static_cast<void>(write_all(STDOUT_FILENO, std::as_bytes(std::span(line))));
  funlockfile(stdout);
}

}  // namespace os
