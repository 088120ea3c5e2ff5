#pragma once

// Declarative description of a JSON record: its name and its fields in declared order. Every
// reader, writer and debug text of a record is derived from this one table, e.g.
//
//   template <>
//   struct records::Record<Port> {
//     static constexpr std::string_view name = "Port";
//     static constexpr auto fields = std::tuple{records::field("portName", &Port::port_name),
//                                               records::field("isDfu", &Port::is_dfu)};
//   };
//
// A field's kind follows from its member type: std::string ("a string"), bool ("a boolean"),
// another described record, or std::optional of one of these. Optional fields may be missing or
// null; all others are required.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace records {

template <class T>
struct Record;

template <class T, class M>
struct Field {
  std::string_view name;
  M T::*member;
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
  return {name, member};
}

template <class T>
concept Described = requires {
  { Record<T>::name } -> std::convertible_to<std::string_view>;
  Record<T>::fields;
};

template <class M>
inline constexpr bool is_optional = false;
template <class M>
inline constexpr bool is_optional<std::optional<M>> = true;

template <Described T>
inline constexpr std::size_t field_count =
    std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;

// Calls f(index, field) for each field in declared order.
template <Described T, class F>
constexpr void for_each_field(F&& f) {
  std::apply(
      [&](const auto&... fields) {
        std::size_t index = 0;
        (f(index++, fields), ...);
      },
      Record<T>::fields);
}

// "struct Name": what a reader expects where the record belongs.
template <Described T>
[[nodiscard]] std::string expecting() {
  return "struct " + std::string(Record<T>::name);
}

// "struct Name with N elements": what the positional form expects.
template <Described T>
[[nodiscard]] std::string expecting_elements() {
  constexpr std::size_t n = field_count<T>;
  return expecting<T>() + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

}  // namespace records
