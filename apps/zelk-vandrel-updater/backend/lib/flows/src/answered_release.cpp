#include "updater/answered_release.h"

#include <mutex>
#include <utility>

namespace updater {

namespace {

// Commands run on the pool's threads side by side: an installation may read while an answer is
// noted.
struct Record {
  std::mutex mutex;
  std::optional<AppMetadata> release;
};

Record& record() {
  static Record the_record;
  return the_record;
}

}  // namespace

void note_answered_release(AppMetadata release) {
  auto& r = record();
  const std::lock_guard lock(r.mutex);
  r.release = std::move(release);
}

std::optional<std::string> answered_image_hash(std::string_view name) {
  auto& r = record();
  const std::lock_guard lock(r.mutex);
  if (!r.release) return std::nullopt;
  if (r.release->setup && r.release->setup->name == name) return r.release->setup->hash;
  if (r.release->firmware.name == name) return r.release->firmware.hash;
  return std::nullopt;
}

}  // namespace updater
