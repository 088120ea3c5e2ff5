#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "testkit/files.h"
#include "testkit/temp_dir.h"
#include "updater/command_surface.h"

namespace {

namespace fs = std::filesystem;

TEST(CommandTable, DriverCheckReadsTheRulesFoldersOfTheSettings) {
  const testkit::TempDir temp;
  const fs::path root = temp.path();
  fs::create_directories(root / "empty");
  testkit::write_file(root / "with-rules" / "60-Plovy.rules", "# rules\n");
  const std::string empty = (root / "empty").string();
  const std::string with_rules = (root / "with-rules").string();

  struct Case {
    std::vector<std::string_view> dirs;
    bool found;
  };
  for (const auto& c :
       {Case{{empty}, false}, Case{{empty, with_rules}, true}, Case{{with_rules}, true}}) {
    const updater::ProgramSettings settings{.rules_dirs = c.dirs};
    EXPECT_EQ(updater::make_command_table(settings).has_zelk_drivers(), c.found)
        << testing::PrintToString(c.dirs);
  }
}

TEST(CommandTable, ShippedSettingsGiveEveryBody) {
  const auto table = updater::make_command_table(updater::kShippedSettings);
  EXPECT_TRUE(table.find_zelk && table.get_zelk_vandrel_version && table.enter_boot_mode &&
              table.install_setup && table.install_runtime && table.get_application_metadata &&
              table.has_zelk_drivers && table.install_zelk_drivers &&
              table.get_application_version && table.get_application_language);
  EXPECT_EQ(table.get_application_version(), "1.0");
}

}  // namespace
