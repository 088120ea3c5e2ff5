#include "devsim/umockdev_preload.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace devsim {
namespace {

bool preload_loaded() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

}  // namespace

bool ensure_umockdev_preload(int argc, char** argv) {
  if (preload_loaded()) return true;
  if (std::getenv("DEVSIM_REEXEC") != nullptr) {
    std::fputs("devsim: umockdev-wrapper did not load its preload library\n", stderr);
    return false;
  }
  setenv("DEVSIM_REEXEC", "1", 1);
  // umockdev's preload comes before the sanitizer runtime in the library list.
  std::string asan = "verify_asan_link_order=0";
  if (const char* old = std::getenv("ASAN_OPTIONS")) asan = std::string(old) + ":" + asan;
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  // The testbed lives in a temporary folder; tmpfs keeps directory order predictable, which
  // the simulated port listing relies on.
  if (std::getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK) == 0) {
    setenv("TMPDIR", "/dev/shm", 1);
  }
  std::vector<char*> args{const_cast<char*>("umockdev-wrapper")};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp("umockdev-wrapper", args.data());
  std::perror("devsim: cannot run umockdev-wrapper");
  return false;
}

}  // namespace devsim
