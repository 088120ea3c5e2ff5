#include "webview/path_resolver.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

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

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PathResolver, XdgDataHomeWins) {
  EnvVar xdg("XDG_DATA_HOME", "/tmp/xdg-data");
  EnvVar home("HOME", "/home/someone");
  auto dir = webview::app_local_data_dir("org.example.app");
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(dir->string(), "/tmp/xdg-data/org.example.app");
}

TEST(PathResolver, FallsBackToHomeLocalShare) {
  EnvVar xdg("XDG_DATA_HOME", nullptr);
  EnvVar home("HOME", "/home/someone");
  auto dir = webview::app_local_data_dir("org.example.app");
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(dir->string(), "/home/someone/.local/share/org.example.app");
}

TEST(PathResolver, RelativeXdgDataHomeIsIgnored) {
  EnvVar xdg("XDG_DATA_HOME", "relative/dir");
  EnvVar home("HOME", "/home/someone");
  auto dir = webview::local_data_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(dir->string(), "/home/someone/.local/share");
}

TEST(PathResolver, WithoutHomeUsesThePasswordDatabase) {
  EnvVar xdg("XDG_DATA_HOME", nullptr);
  EnvVar home("HOME", nullptr);
  passwd* entry = getpwuid(getuid());
  auto dir = webview::local_data_dir();
  if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') {
    ASSERT_FALSE(dir.has_value());
    EXPECT_EQ(dir.error(), "unknown path");
  } else {
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(dir->string(), std::string(entry->pw_dir) + "/.local/share");
  }
}

}  // namespace
