#pragma once

#include <string_view>

namespace os {

// Writes `text` and a line feed to standard output as one piece, so that lines written by
// threads at the same time arrive whole, each after the other. It holds standard output's stdio
// lock and flushes what stdio has buffered first, so a line also stays whole and in order beside
// code printing through stdio. A line that cannot be written is dropped: diagnostics never fail
// the caller.
void print_line(std::string_view text);

}  // namespace os
