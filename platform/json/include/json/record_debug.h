#pragma once

// The debug text of a described record, as diagnostic lines print it:
//   Name { field: "text", other: None, nested: Some(Inner { flag: true }) }

#include <string>

#include "json/record.h"
#include "text/debug_format.h"

namespace records {

template <Described T>
[[nodiscard]] std::string debug_text(const T& record);

namespace detail {

template <class M>
[[nodiscard]] std::string member_debug(const M& value) {
  if constexpr (std::is_same_v<M, std::string>) {
    return text::debug_quoted(value);
  } else if constexpr (std::is_same_v<M, bool>) {
    return value ? "true" : "false";
  } else if constexpr (is_optional<M>) {
    return text::debug_option(value, [](const auto& inner) { return member_debug(inner); });
  } else {
    return debug_text(value);
  }
}

}  // namespace detail

template <Described T>
std::string debug_text(const T& record) {
  std::string out(Record<T>::name);
  out += " {";
  for_each_field<T>([&](std::size_t index, const auto& field) {
    out += index == 0 ? " " : ", ";
    out += field.name;
    out += ": ";
    out += detail::member_debug(record.*field.member);
  });
  out += " }";
  return out;
}

}  // namespace records
