/*
 * Specializes records::Record for the three metadata types, each with a name and a tuple of fields
 * that pairs a JSON key with a member pointer; metadata_json.cpp reads and writes through these,
 * and metadata.cpp builds debug texts from them.
 */
#pragma once

// The record descriptions from which the metadata's readers, writers and debug texts derive.

#include <tuple>

#include "json/record.h"
#include "updater/app/metadata.h"

template <>
struct records::Record<updater::LocalizedDescription> {
  using T = updater::LocalizedDescription;
  static constexpr std::string_view name = "LocalizedDescription";
  static constexpr auto fields =
      std::tuple{records::field("en", &T::en), records::field("it", &T::it)};
};

template <>
struct records::Record<updater::BinaryMetadata> {
  using T = updater::BinaryMetadata;
  static constexpr std::string_view name = "BinaryMetadata";
  static constexpr auto fields =
      std::tuple{records::field("url", &T::url), records::field("name", &T::name),
                 records::field("hash", &T::hash), records::field("description", &T::description)};
};

template <>
struct records::Record<updater::AppMetadata> {
  using T = updater::AppMetadata;
  static constexpr std::string_view name = "AppMetadata";
  // Fields are listed in tuple order; setup is optional-like, and the fetch code skips it when it
  // holds nothing.
  static constexpr auto fields = std::tuple{
      records::field("version", &T::version), records::field("description", &T::description),
      records::field("setup", &T::setup), records::field("firmware", &T::firmware)};
};
