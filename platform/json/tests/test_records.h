/*
 * Defines three test records and their Record descriptions. Doc nests an optional Note and a
 * required Port, so tests reach strings, booleans, optional fields and nested records. Each
 * description gives the type name used in messages such as "struct Port" and a tuple of fields
 * pairing a JSON key with a member.
 */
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
struct records::Record<testrec::Port> {
  static constexpr std::string_view name = "Port";
  // The tuple's order is the order of the array form, of missing-field checks and of written
  // members. The keys, not the member names, appear in JSON and in debug text.
  static constexpr auto fields = std::tuple{records::field("portName", &testrec::Port::port_name),
                                            records::field("isDfu", &testrec::Port::is_dfu)};
};

template <>
struct records::Record<testrec::Note> {
  static constexpr std::string_view name = "Note";
  static constexpr auto fields = std::tuple{records::field("en", &testrec::Note::en),
                                            records::field("it", &testrec::Note::it)};
};

template <>
struct records::Record<testrec::Doc> {
  static constexpr std::string_view name = "Doc";
  static constexpr auto fields = std::tuple{records::field("version", &testrec::Doc::version),
                                            records::field("note", &testrec::Doc::note),
                                            records::field("port", &testrec::Doc::port)};
};

#include <ostream>

#include "json/error.h"

namespace records {
inline void PrintTo(const Error& e, std::ostream* os) {
  *os << e.debug();
}
}  // namespace records
