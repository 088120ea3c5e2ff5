#include <updater/startup.h>

// The arguments are ignored: the program has no options.
int main() {
  updater::run(updater::kShippedSettings);
  return 0;
}
