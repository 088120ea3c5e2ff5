#pragma once

// Strict record readers: object form (members in any order, unknown members skipped, duplicates
// refused, required fields checked in declared order at the closing brace) and array form
// (fields by position).
//
// Everything lives in `namespace records`, not `json`, so that it never clashes with the usual
// `using nlohmann::json` of the callers (where `json::read_text` would name nlohmann's type).
//
// Why a lexer of its own (TextSource) rather than nlohmann's SAX interface: the callers pass the
// reader's refusal on as it stands ("missing field `firmware`" at line 3 column 1, "expected
// `,` or `}`", "invalid type: integer `3`, expected a string"), so the texts and the line and
// column must be exact: the column counted in bytes read on the line, the stop at the first
// faulty byte, record-level errors placed after the closing bracket. nlohmann's SAX events give
// only a byte offset and its own parse-error wording, and they come after a token is complete,
// so neither the messages nor the positions could be rebuilt from them. Parsed values (command
// arguments) are still nlohmann's, read through ValueSource with the same texts.

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "json/error.h"
#include "json/record.h"
#include "json/source.h"
#include "json/text_source.h"
#include "json/value_source.h"

namespace records {

template <Described T>
[[nodiscard]] Result<T> read_record(Source& source);

namespace detail {

template <class M>
[[nodiscard]] Status read_member(Source& source, M& out) {
  if constexpr (std::is_same_v<M, std::string>) {
    return source.read_string(out);
  } else if constexpr (std::is_same_v<M, bool>) {
    return source.read_bool(out);
  } else if constexpr (is_optional<M>) {
    auto null = source.take_null();
    if (!null) return std::unexpected(std::move(null.error()));
    if (*null) {
      out.reset();
      return {};
    }
    typename M::value_type value{};
    if (auto s = read_member(source, value); !s) return s;
    out = std::move(value);
    return {};
  } else {
    static_assert(Described<M>, "a field must be a string, a boolean, a record or an optional");
    auto value = read_record<M>(source);
    if (!value) return std::unexpected(std::move(value.error()));
    out = std::move(*value);
    return {};
  }
}

template <Described T>
[[nodiscard]] Status read_field(Source& source, T& record, std::size_t wanted) {
  Status status;
  for_each_field<T>([&](std::size_t index, const auto& field) {
    if (index == wanted) status = read_member(source, record.*field.member);
  });
  return status;
}

template <Described T>
[[nodiscard]] Result<T> read_object(Source& source) {
  T record{};
  std::array<bool, field_count<T>> seen{};
  while (true) {
    auto key = source.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    std::size_t found = field_count<T>;
    for_each_field<T>([&](std::size_t index, const auto& field) {
      if (field.name == **key) found = index;
    });
    if (found == field_count<T>) {
      if (auto s = source.skip_value(); !s) return std::unexpected(std::move(s.error()));
      continue;
    }
    // A null first value counts: the field has been given.
    if (seen[found]) return std::unexpected(Error{"duplicate field `" + **key + "`"});
    seen[found] = true;
    if (auto s = read_field(source, record, found); !s)
      return std::unexpected(std::move(s.error()));
  }
  std::optional<Error> missing;
  for_each_field<T>([&](std::size_t index, const auto& field) {
    using M = std::remove_cvref_t<decltype(record.*field.member)>;
    if (!missing && !is_optional<M> && !seen[index]) {
      missing = Error{"missing field `" + std::string(field.name) + "`"};
    }
  });
  if (missing) return std::unexpected(std::move(*missing));
  return record;
}

template <Described T>
[[nodiscard]] Result<T> read_array(Source& source) {
  T record{};
  for (std::size_t index = 0; index < field_count<T>; ++index) {
    auto more = source.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) {
      return std::unexpected(Error{"invalid length " + std::to_string(index) + ", expected " +
                                   expecting_elements<T>()});
    }
    if (auto s = read_field(source, record, index); !s)
      return std::unexpected(std::move(s.error()));
  }
  return record;
}

}  // namespace detail

// Reads one record from the source's pending value.
template <Described T>
Result<T> read_record(Source& source) {
  auto shape = source.begin_record(expecting<T>());
  if (!shape) return std::unexpected(std::move(shape.error()));
  Result<T> record =
      *shape == Shape::Object ? detail::read_object<T>(source) : detail::read_array<T>(source);
  // Closed even after a failure inside, so that record-level errors sit after the bracket.
  const Status end = source.end_record(*shape);
  if (!record) return std::unexpected(source.locate(std::move(record.error())));
  if (!end) return std::unexpected(end.error());
  return record;
}

// A whole document of JSON text holding one record. Strings that are not UTF-8 are refused.
template <Described T>
[[nodiscard]] Result<T> read_text(std::string_view text) {
  TextSource source(text);
  auto record = read_record<T>(source);
  if (!record) return record;
  if (auto end = source.end_document(); !end) return std::unexpected(std::move(end.error()));
  return record;
}

// The same over bytes as they came, e.g. a downloaded body.
template <Described T>
[[nodiscard]] Result<T> read_bytes(std::span<const std::uint8_t> bytes) {
  return read_text<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// One record from an already parsed value; errors carry no position.
template <Described T>
[[nodiscard]] Result<T> read_value(const nlohmann::json& value) {
  ValueSource source(value);
  return read_record<T>(source);
}

}  // namespace records
