#pragma once

// Writers derived from the record description: every field in declared order, an absent
// optional value as null.

#include <nlohmann/json.hpp>
#include <string>

#include "json/error.h"
#include "json/record.h"

namespace records {

template <Described T>
[[nodiscard]] nlohmann::ordered_json to_value(const T& record);

namespace detail {

template <class M>
[[nodiscard]] nlohmann::ordered_json member_value(const M& value) {
  if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, bool>) {
    return value;
  } else if constexpr (is_optional<M>) {
    if (!value) return nullptr;
    return member_value(*value);
  } else {
    return to_value(value);
  }
}

[[nodiscard]] Result<std::string> dump(const nlohmann::ordered_json& value, int indent);

}  // namespace detail

template <Described T>
nlohmann::ordered_json to_value(const T& record) {
  auto object = nlohmann::ordered_json::object();
  for_each_field<T>([&](std::size_t, const auto& field) {
    object[std::string(field.name)] = detail::member_value(record.*field.member);
  });
  return object;
}

// No whitespace between tokens. Fails only on a text that is not UTF-8.
[[nodiscard]] inline Result<std::string> write_compact(const nlohmann::ordered_json& value) {
  return detail::dump(value, -1);
}

// One member per line, nested members indented by two more blanks, no final line feed.
[[nodiscard]] inline Result<std::string> write_pretty(const nlohmann::ordered_json& value) {
  return detail::dump(value, 2);
}

}  // namespace records
