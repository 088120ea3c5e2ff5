#pragma once

#include <string_view>

namespace os {

// Writes `text` and a line feed to standard output as one piece, so that lines written by
// threads at the same time arrive whole, each after the other. It holds standard output's stdio
// lock and flushes what stdio has buffered first, so a line also stays whole and in order beside
// code printing through stdio.
//
// A diagnostic line never fails, ends or holds up its caller: a closed standard output, a pipe
// or terminal that stays full, and a reader that has gone each lose the line and nothing else. A
// full pipe is given at most half a second to take a line (none after a lost one), and a broken
// pipe raises no SIGPIPE, whatever the process does with that signal.
void print_line(std::string_view text);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Called first thing in main:
// a program started with a standard descriptor closed would otherwise hand that number to the
// first thing it opens (a display connection, say) and write its diagnostics into it.
void open_closed_standard_descriptors() noexcept;

}  // namespace os
