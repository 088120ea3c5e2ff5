/*
 * Builds the one full release record the reader and writer tests compare against, with both
 * optional description texts and both binaries filled. The hashes are 64-character strings, and
 * the firmware description holds a quote, a backslash, non-ASCII UTF-8, a line feed and a control
 * byte, so every kind of escaping is exercised.
 */
#pragma once

#include <string>

#include "updater/app/metadata.h"

namespace metadata_samples {

// The release that tests/data/metadata.pretty.json holds.
inline updater::AppMetadata sample_metadata() {
  return updater::AppMetadata{
      "2.1.0",
      updater::LocalizedDescription{"New runtime", std::nullopt},
      updater::BinaryMetadata{"https://downloads.zelk-vandrel.example/setup-2.1.0.bin",
                              "setup-2.1.0.bin", std::string(64, 'a'), std::nullopt},
      updater::BinaryMetadata{"https://downloads.zelk-vandrel.example/vandrel-2.1.0.bin",
                              "vandrel-2.1.0.bin", std::string(64, 'b'),
                              "Runtime \"stable\" \\ caff\xC3\xA8\n\x01"},
  };
}

}  // namespace metadata_samples
