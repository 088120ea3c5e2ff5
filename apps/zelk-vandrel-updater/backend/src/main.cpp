#include <os/stdout_line.h>
#include <updater/startup.h>

// The arguments are ignored: the program has no options.
int main() {
  // Before anything opens a descriptor: a closed standard output must not lend its number to
  // the display connection.
  os::open_closed_standard_descriptors();
  updater::run(updater::kShippedSettings);
  return 0;
}
