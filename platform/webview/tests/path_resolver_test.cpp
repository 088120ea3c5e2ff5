#include "webview/path_resolver.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "os/local_data_dir.h"

namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for one test and restores it afterwards.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

constexpr const char* kIdentifier = "org.example.app";

// The password database's home folder, when it is an absolute path.
std::optional<fs::path> database_home() {
  const passwd* entry = getpwuid(getuid());
  if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') return std::nullopt;
  return fs::path(entry->pw_dir);
}

struct Case {
  const char* name;
  const char* xdg_data_home;  // nullptr: unset
  const char* home;           // nullptr: unset
  // The local data folder; nullptr: the database's home folder joined with ".local/share".
  const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class LocalDataFolder : public ::testing::TestWithParam<Case> {};

// The framework's folder for an application and the platform's local data folder, which the
// application's own folders start from, follow one rule: absolute values only.
TEST_P(LocalDataFolder, OneAnswerForTheFrameworkAndThePlatform) {
  const Case& c = GetParam();
  EnvVar xdg("XDG_DATA_HOME", c.xdg_data_home);
  EnvVar home("HOME", c.home);
  std::optional<fs::path> expected;
  if (c.expected != nullptr) {
    expected = fs::path(c.expected);
  } else if (auto db = database_home()) {
    expected = *db / ".local" / "share";
  }

  EXPECT_EQ(os::local_data_dir(), expected);
  const auto app_dir = webview::app_local_data_dir(kIdentifier);
  if (expected) {
    ASSERT_TRUE(app_dir.has_value()) << app_dir.error();
    EXPECT_EQ(*app_dir, *expected / kIdentifier);
  } else {
    ASSERT_FALSE(app_dir.has_value());
    EXPECT_EQ(app_dir.error(), "unknown path");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Environment, LocalDataFolder,
    ::testing::Values(
        Case{"AbsoluteXdgDataHome", "/srv/data", "/home/op", "/srv/data"},
        Case{"AbsoluteXdgDataHomeWithRelativeHome", "/srv/data", "relative/home", "/srv/data"},
        Case{"RelativeXdgDataHome", "relative/data", "/home/op", "/home/op/.local/share"},
        Case{"EmptyXdgDataHome", "", "/home/op", "/home/op/.local/share"},
        Case{"UnsetXdgDataHome", nullptr, "/home/op", "/home/op/.local/share"},
        Case{"RelativeHome", nullptr, "relative/home", nullptr},
        Case{"UnsetHome", nullptr, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// No usable variable and a user the password database does not know: no folder at all.
TEST(LocalDataFolderDeathTest, UnknownUserHasNoFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user without a database entry";
  constexpr uid_t kUnknownUser = 2'000'000'000;
  if (getpwuid(kUnknownUser) != nullptr) GTEST_SKIP() << "uid " << kUnknownUser << " exists";
  EXPECT_EXIT(
      {
        unsetenv("XDG_DATA_HOME");
        setenv("HOME", "relative/home", 1);
        if (setuid(kUnknownUser) != 0) std::_Exit(2);
        const auto app_dir = webview::app_local_data_dir(kIdentifier);
        const bool none = !os::local_data_dir() && !app_dir && app_dir.error() == "unknown path";
        std::_Exit(none ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
