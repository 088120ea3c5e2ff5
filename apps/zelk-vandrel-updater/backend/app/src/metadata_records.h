#pragma once

// The record descriptions from which the metadata's readers, writers and debug texts derive.

#include <tuple>

#include "json/record.h"
#include "updater/app/metadata.h"

template <>
struct json::Record<updater::LocalizedDescription> {
  using T = updater::LocalizedDescription;
  static constexpr std::string_view name = "LocalizedDescription";
  static constexpr auto fields = std::tuple{json::field("en", &T::en), json::field("it", &T::it)};
};

template <>
struct json::Record<updater::BinaryMetadata> {
  using T = updater::BinaryMetadata;
  static constexpr std::string_view name = "BinaryMetadata";
  static constexpr auto fields =
      std::tuple{json::field("url", &T::url), json::field("name", &T::name),
                 json::field("hash", &T::hash), json::field("description", &T::description)};
};

template <>
struct json::Record<updater::AppMetadata> {
  using T = updater::AppMetadata;
  static constexpr std::string_view name = "AppMetadata";
  static constexpr auto fields =
      std::tuple{json::field("version", &T::version), json::field("description", &T::description),
                 json::field("setup", &T::setup), json::field("firmware", &T::firmware)};
};
