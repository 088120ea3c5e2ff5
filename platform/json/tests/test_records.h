#pragma once

// Small records that exercise every field kind of the record description.

#include <optional>
#include <string>
#include <tuple>

#include "json/record.h"

namespace testrec {

struct Port {
  std::string port_name;
  bool is_dfu = false;
  friend bool operator==(const Port&, const Port&) = default;
};

struct Note {
  std::optional<std::string> en;
  std::optional<std::string> it;
  friend bool operator==(const Note&, const Note&) = default;
};

struct Doc {
  std::string version;
  std::optional<Note> note;
  Port port;
  friend bool operator==(const Doc&, const Doc&) = default;
};

}  // namespace testrec

template <>
struct json::Record<testrec::Port> {
  static constexpr std::string_view name = "Port";
  static constexpr auto fields = std::tuple{json::field("portName", &testrec::Port::port_name),
                                            json::field("isDfu", &testrec::Port::is_dfu)};
};

template <>
struct json::Record<testrec::Note> {
  static constexpr std::string_view name = "Note";
  static constexpr auto fields =
      std::tuple{json::field("en", &testrec::Note::en), json::field("it", &testrec::Note::it)};
};

template <>
struct json::Record<testrec::Doc> {
  static constexpr std::string_view name = "Doc";
  static constexpr auto fields = std::tuple{json::field("version", &testrec::Doc::version),
                                            json::field("note", &testrec::Doc::note),
                                            json::field("port", &testrec::Doc::port)};
};

#include <ostream>

#include "json/error.h"

namespace json {
inline void PrintTo(const Error& e, std::ostream* os) {
  *os << e.debug();
}
}  // namespace json
