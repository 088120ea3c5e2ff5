// Benchmark: start-up time to first paint and resident memory of a windowed program under Xvfb.
// Starts the program on an X server of its own, polls the screen until the window shows painted
// content (more than a few distinct colours: a blank window and the root have one each), then
// waits a moment and sums the resident memory of the program and its child processes (the web
// engine's processes).
//
//   webview_startup_bench [--runs N] [--screen WxH] <program> [args...]

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// An Xvfb server's process id and display name; pid stays -1 when the start fails.
struct Xvfb {
  pid_t pid = -1;
  std::string display;
};

// Starts Xvfb with -displayfd, so the server writes its display number to the pipe once it is
// ready. Reading that line both waits for the server and learns its display, e.g. "1\n" gives
// ":1". Depth 24 is appended to the WxH screen.
Xvfb start_xvfb(const std::string& screen) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    std::string geometry = screen + "x24";
    int null = ::open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry.c_str(), "-nolisten",
           "tcp", "-br", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent closes its copy of the write end first, so a child that dies gives end of file here
  // instead of a hang.
  close(fds[1]);
  char buffer[32] = {};
  // A result of zero or less means Xvfb wrote nothing before closing, and the default Xvfb with
  // pid -1 is returned.
  ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  if (n <= 0) return {};
  std::string number(buffer, static_cast<std::size_t>(n));
  // Drops the trailing newline and spaces after the number.
  number.erase(number.find_last_not_of("\n ") + 1);
  return {pid, ":" + number};
}

// Distinct colours on the screen, counted up to `limit`.
int distinct_colours(Display* display, int width, int height, int limit) {
  // Captures the whole root window and samples every second pixel in both directions, checking the
  // limit between rows; returns 0 when the capture fails.
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  std::set<unsigned long> colours;
  for (int y = 0; y < height && static_cast<int>(colours.size()) < limit; y += 2) {
    for (int x = 0; x < width; x += 2) colours.insert(XGetPixel(image, x, y));
  }
  XDestroyImage(image);
  return static_cast<int>(colours.size());
}

// Maps every process id under /proc to its parent id, read from its stat file.
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return out;
  while (dirent* entry = readdir(proc)) {
    // Names that are not numbers give 0 and are skipped.
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in parentheses may contain spaces or parentheses, so fields are read after
    // the last ')'. The +2 skips it and the space, leaving the state and then the parent pid.
    std::size_t close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(line.substr(close_paren + 2));
    char state;
    pid_t ppid;
    if (rest >> state >> ppid) out[pid] = ppid;
  }
  closedir(proc);
  return out;
}

// Resident size in KiB from the VmRSS line; 0 when the process or the line is gone.
long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Results of one run; first_paint_ms stays -1 when no painted window was seen.
struct Sample {
  double first_paint_ms = -1;
  long main_rss_kib = 0;
  long tree_rss_kib = 0;
  int processes = 0;
};

// Starts the program on the display with a fresh data directory and its proxies pointed at a
// closed local port. It times the first screen with 16 or more distinct colours, then after two
// seconds sums resident memory over the program and all its descendants. Finally it stops the
// program and removes the directory.
Sample measure(const std::string& display, int width, int height, char** argv) {
  Sample sample;
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return sample;
  // mkdtemp replaces the Xs in this buffer in place, so the buffer names the created directory.
  char data_home[] = "/tmp/webview-bench-XXXXXX";
  if (mkdtemp(data_home) == nullptr) return sample;

  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("XDG_DATA_HOME", data_home, 1);
    unsetenv("WAYLAND_DISPLAY");
    // Whatever the page fetches goes to a closed loopback port: nothing leaves the machine.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      setenv(name, "http://127.0.0.1:9", 1);
    }
    setenv("no_proxy", "127.0.0.1,localhost,::1", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost,::1", 1);
    int null = ::open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execvp(argv[0], argv);
    _exit(127);
  }
  const auto deadline = start + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    // Sixteen colours count as painted, and sampling stops at that many.
    if (distinct_colours(x, width, height, 16) >= 16) {
      sample.first_paint_ms =
          std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    // A program that has already exited ends the wait with no paint time.
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Let the page settle before reading the memory.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  sample.main_rss_kib = rss_kib(pid);
  auto tree = parents();
  std::set<pid_t> ours{pid};
  // Passes over the parent map repeat until one adds nothing, so descendants at any depth are
  // found whatever order the map lists them in.
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [child, parent] : tree) {
      if (ours.contains(parent) && ours.insert(child).second) grew = true;
    }
  }
  for (pid_t p : ours) sample.tree_rss_kib += rss_kib(p);
  // Includes the program itself, which main subtracts when it prints the engine process count.
  sample.processes = static_cast<int>(ours.size());

  // Only the program gets SIGTERM; its helpers are left to exit on their own, hence the pause
  // below.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  XCloseDisplay(x);
  std::string cleanup = std::string("rm -rf '") + data_home + "'";
  if (std::system(cleanup.c_str()) != 0) std::perror("cleanup");
  // Give the engine's helper processes a moment to go.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return sample;
}

// Upper median: for an even count it takes the higher middle value, e.g. {1,2,3,4} gives 3;
// returns -1 when empty.
double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string screen = "1280x1024";
  int i = 1;
  // Options come before the program and stop at the first argument without a leading --. An
  // unknown option, or one missing its value, also stops the loop and is then taken as the
  // program.
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      // A count that is not a number or not positive becomes 1.
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--screen") == 0 && i + 1 < argc) {
      screen = argv[++i];
    } else {
      break;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr,
                 "usage: webview_startup_bench [--runs N] [--screen WxH] <program> [args...]\n");
    return 2;
  }
  int width = 0;
  int height = 0;
  // The screen must read as two integers joined by x, e.g. 1280x1024; otherwise the program exits
  // with 2.
  if (std::sscanf(screen.c_str(), "%dx%d", &width, &height) != 2) return 2;

  Xvfb xvfb = start_xvfb(screen);
  if (xvfb.pid < 0) {
    std::fprintf(stderr, "webview_startup_bench: Xvfb did not start\n");
    return 1;
  }
  std::vector<double> paints, mains, trees;
  int processes = 0;
  // All runs share one Xvfb, and a run with no paint is reported and left out of every median.
  for (int run = 0; run < runs; ++run) {
    Sample s = measure(xvfb.display, width, height, argv + i);
    if (s.first_paint_ms < 0) {
      std::fprintf(stderr, "webview_startup_bench: run %d showed no painted window\n", run + 1);
      continue;
    }
    paints.push_back(s.first_paint_ms);
    mains.push_back(static_cast<double>(s.main_rss_kib) / 1024.0);
    trees.push_back(static_cast<double>(s.tree_rss_kib) / 1024.0);
    // The process count of the last run that painted.
    processes = s.processes;
  }
  kill(xvfb.pid, SIGTERM);
  waitpid(xvfb.pid, nullptr, 0);
  // Exits with 1 when no run painted at all.
  if (paints.empty()) return 1;
  std::printf(
      "%s: first paint %.0f ms (median of %zu, min %.0f, max %.0f); resident %.1f MiB "
      "program, %.1f MiB with its %d engine processes\n",
      argv[i], median(paints), paints.size(), *std::min_element(paints.begin(), paints.end()),
      *std::max_element(paints.begin(), paints.end()), median(mains), median(trees), processes - 1);
  return 0;
}
