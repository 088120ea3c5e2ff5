// The road variant of the program: WebDriver may drive its window, it reads the release metadata
// from a local HTTPS server trusting only that server's authority, and its driver check reads a
// rules folder of the build. Otherwise the shipped program.

#include <updater/startup.h>

#include <string_view>

namespace {

constexpr std::string_view kRulesDirs[] = {ZELK_ROAD_RULES_DIR};

constexpr updater::ProgramSettings kRoadSettings{
    .metadata_url = ZELK_ROAD_METADATA_URL,
    .ca_file = ZELK_ROAD_CA_FILE,
    .rules_dirs = kRulesDirs,
};

}  // namespace

int main() {
  updater::run(kRoadSettings);
  return 0;
}
