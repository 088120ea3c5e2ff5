// One get_application_metadata call in a process of its own, as another window of the program
// makes it. Arguments: the data directory, the metadata address and the authority's certificate,
// then optionally "kill@n" or "stop@n": at the n-th point of its renames, counting one just
// before and one just after each, the process then dies of SIGKILL, as in a crash or a power cut,
// or stops (SIGSTOP) until it is let go. The program's calls of rename reach it through the
// link's --wrap=rename.
// Writes the fetch's own lines, then "answer <the compact pair>" or "error <the AppError>".

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "os/stdout_line.h"
#include "runtime/runtime.h"
#include "testkit/recording_app.h"
#include "updater/app/metadata_fetch.h"
#include "updater/app/metadata_json.h"

namespace {

long points_left = 0;
int signal_at_point = SIGKILL;

void at_point() {
  if (points_left > 0 && --points_left == 0) ::raise(signal_at_point);
}

}  // namespace

extern "C" int __real_rename(const char* from, const char* to);

extern "C" int __wrap_rename(const char* from, const char* to) {
  at_point();
  const int done = __real_rename(from, to);
  const int error = errno;
  at_point();
  errno = error;
  return done;
}

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s <data dir> <metadata url> <ca file> [kill@<n> | stop@<n>]\n",
                 argv[0]);
    return 2;
  }
  if (argc == 5) {
    const std::string point = argv[4];
    if (point.starts_with("stop@")) signal_at_point = SIGSTOP;
    points_left = std::strtol(point.c_str() + point.find('@') + 1, nullptr, 10);
  }
  auto app = std::make_shared<testkit::RecordingApp>(std::filesystem::path(argv[1]));
  updater::FetchSettings settings;
  settings.metadata_url = argv[2];
  settings.document.ca_file = std::filesystem::path(argv[3]);
  settings.image.ca_file = std::filesystem::path(argv[3]);
  const auto answer = runtime::block_on(updater::get_application_metadata(app, settings));
  os::print_line(answer ? "answer " +
                              updater::serialize_metadata_response(answer->first, answer->second)
                        : "error " + updater::debug(answer.error()));
  return 0;
}
