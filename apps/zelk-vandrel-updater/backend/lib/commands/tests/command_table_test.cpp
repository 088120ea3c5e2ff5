/*
 * Tests the command table that make_command_table builds from program settings. The driver check
 * is driven by the rules folders, and the shipped settings must fill every body. A local HTTPS
 * server then serves release documents and their images, so the release hashes recorded by
 * get_application_metadata can be followed across fetched answers, local-copy answers and
 * failures.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "runtime/runtime.h"
#include "testkit/files.h"
#include "testkit/https_test_server.h"
#include "testkit/recording_app.h"
#include "testkit/temp_dir.h"
#include "updater/answered_release.h"
#include "updater/command_surface.h"

namespace {

namespace fs = std::filesystem;

// Folders are listed in order, and the check is true whenever any listed folder holds a rules
// file. An empty folder alone gives false, while an empty folder ahead of one with rules still
// gives true.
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
    // Only rules_dirs is set here, so each case depends on nothing but its folders.
    const updater::ProgramSettings settings{.rules_dirs = c.dirs};
    EXPECT_EQ(updater::make_command_table(settings).has_zelk_drivers(), c.found)
        << testing::PrintToString(c.dirs);
  }
}

TEST(CommandTable, ShippedSettingsGiveEveryBody) {
  const auto table = updater::make_command_table(updater::kShippedSettings);
  // Each member is tested through its bool conversion, so a single unset body among the ten fails
  // the check.
  EXPECT_TRUE(table.find_zelk && table.get_zelk_vandrel_version && table.enter_boot_mode &&
              table.install_setup && table.install_runtime && table.get_application_metadata &&
              table.has_zelk_drivers && table.install_zelk_drivers &&
              table.get_application_version && table.get_application_language);
  EXPECT_EQ(table.get_application_version(), "1.0");
}

// The release the installations check their images against is the one the page was last
// answered with, fetched or the local copy; a call that fails leaves it.
TEST(CommandTable, TheInstallationsCheckAgainstTheLastAnsweredRelease) {
  const testkit::TempDir certs;
  testkit::HttpsTestServer server(certs.path());
  const std::string doc_path = "/vandrel/zelk-sarvo-vandrel.json";
  const std::string url = server.url(doc_path);
  const std::string ca = server.ca_file().string();
  // Only the metadata address and the CA file of the test server's certificate are set.
  const auto table =
      updater::make_command_table(updater::ProgramSettings{.metadata_url = url, .ca_file = ca});

  // A release of the two images `setup` (may be empty: none) and `runtime`, served whole.
  const auto serve = [&](const std::string& version, const std::string& setup,
                         const std::string& runtime) {
    const auto image = [&](const std::string& name) {
      server.route("/" + name, {200, name + " bytes", "application/octet-stream"});
      return nlohmann::json{{"url", server.url("/" + name)},
                            {"name", name},
                            {"hash", testkit::sha256_hex(name + " bytes")}};
    };
    nlohmann::json document{{"version", version}, {"firmware", image(runtime)}};
    if (!setup.empty()) document["setup"] = image(setup);
    server.route(doc_path, {200, document.dump()});
  };
  // Each call gets a recording app over its own data folder. Printed output is captured and
  // dropped, and element 1 of the answered JSON array names where the answer came from. A failed
  // call maps to "failed".
  const auto answer = [&](const std::filesystem::path& data) {
    const auto app = std::make_shared<testkit::RecordingApp>(data);
    testing::internal::CaptureStdout();
    auto answered = runtime::block_on(table.get_application_metadata(app));
    testing::internal::GetCapturedStdout();
    return answered ? nlohmann::json::parse(*answered).at(1).get<std::string>() : "failed";
  };
  // Returns the hash the last answered release lists for that image name, or "not listed".
  const auto listed = [](const std::string& name) {
    return updater::answered_image_hash(name).value_or("not listed");
  };
  const std::string hash_of_a = testkit::sha256_hex("a-runtime.bin bytes");
  const std::string hash_of_a_setup = testkit::sha256_hex("a-setup.bin bytes");

  // The folders are kept apart so that first keeps release 1.0.0, second keeps 2.0.0 and empty
  // never gets a copy.
  const testkit::TempDir first;
  const testkit::TempDir second;
  const testkit::TempDir empty;
  serve("1.0.0", "a-setup.bin", "a-runtime.bin");
  ASSERT_EQ(answer(first.path()), "Remote");
  EXPECT_EQ(listed("a-runtime.bin"), hash_of_a);
  EXPECT_EQ(listed("a-setup.bin"), hash_of_a_setup);

  // Release 2.0.0 has no setup, so a-setup.bin drops from the list as well: the list is replaced,
  // not merged.
  serve("2.0.0", "", "b-runtime.bin");
  ASSERT_EQ(answer(second.path()), "Remote");
  EXPECT_EQ(listed("b-runtime.bin"), testkit::sha256_hex("b-runtime.bin bytes"));
  EXPECT_EQ(listed("a-runtime.bin"), "not listed");
  EXPECT_EQ(listed("a-setup.bin"), "not listed");

  // The server gone: the first folder answers its local copy, the empty one fails.
  server.route(doc_path, {404, "gone"});
  // The first folder's local copy is release 1.0.0, so its hashes come back and those of 2.0.0 are
  // gone.
  ASSERT_EQ(answer(first.path()), "Local");
  EXPECT_EQ(listed("a-runtime.bin"), hash_of_a);
  EXPECT_EQ(listed("b-runtime.bin"), "not listed");
  // The failed answer leaves the 1.0.0 list from the step above untouched.
  ASSERT_EQ(answer(empty.path()), "failed");
  EXPECT_EQ(listed("a-runtime.bin"), hash_of_a);
  EXPECT_EQ(listed("a-setup.bin"), hash_of_a_setup);
}

}  // namespace
