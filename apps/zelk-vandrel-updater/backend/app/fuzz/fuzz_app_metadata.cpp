// Any bytes must give a record or a positioned refusal, never a crash; an accepted document must
// survive a write and a second read unchanged.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "updater/app/metadata_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto metadata = updater::parse_app_metadata(std::span(data, size));
  if (!metadata) {
    if (metadata.error().line == 0) std::abort();
    return 0;
  }
  const auto pretty = updater::write_metadata_pretty(*metadata);
  if (!pretty) std::abort();
  const auto again = updater::read_app_metadata(*pretty);
  if (!again || *again != *metadata) std::abort();
  (void)updater::serialize_metadata_response(*metadata, updater::AppDataSource::Remote);
  return 0;
}
