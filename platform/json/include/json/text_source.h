#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/source.h"

namespace records {

// Reads JSON text byte by byte, the way a strict streaming reader does: it stops at the first
// fault with its message and position. Strings must be well-formed UTF-8; a byte-order mark is
// not whitespace, so a document that starts with one is refused.
class TextSource final : public Source {
 public:
  explicit TextSource(std::string_view input) : in_(input) {}

  // After the top-level value only whitespace may follow.
  [[nodiscard]] Status end_document();

  [[nodiscard]] Result<Shape> begin_record(std::string_view expectation) override;
  [[nodiscard]] Status end_record(Shape shape) override;
  [[nodiscard]] Result<std::optional<std::string>> next_key() override;
  [[nodiscard]] Result<bool> next_element() override;
  [[nodiscard]] Result<bool> take_null() override;
  [[nodiscard]] Status read_string(std::string& out) override;
  [[nodiscard]] Status read_bool(bool& out) override;
  [[nodiscard]] Status skip_value() override;
  [[nodiscard]] Error locate(Error error) const override;

 private:
  [[nodiscard]] std::optional<unsigned char> peek() const;
  void eat() { ++index_; }
  [[nodiscard]] std::optional<unsigned char> parse_whitespace();
  // Error at the end of what has been read, or including the byte looked at next.
  [[nodiscard]] Error error(std::string message) const;
  [[nodiscard]] Error peek_error(std::string message) const;
  [[nodiscard]] Error error_at(std::size_t index, std::string message) const;

  [[nodiscard]] Status value_start();
  [[nodiscard]] Status parse_ident(std::string_view rest);
  // The opening quote has been read.
  [[nodiscard]] Result<std::string> parse_str();
  [[nodiscard]] Status parse_escape(std::string& out);
  [[nodiscard]] Result<unsigned> decode_hex_escape();
  // Reads a number; gives how an "invalid type" message describes it.
  [[nodiscard]] Result<std::string> parse_number(bool describe);
  [[nodiscard]] Status parse_digits();
  // Consumes the scalar at hand and gives the "invalid type" refusal for it.
  [[nodiscard]] Error peek_invalid_type(std::string_view expectation);
  [[nodiscard]] Result<bool> next_entry(unsigned char close);
  // The three steps of skip_value.
  [[nodiscard]] Result<std::optional<unsigned char>> skip_scalar_or_open();
  [[nodiscard]] Result<bool> skip_to_next_entry(std::vector<unsigned char>& open, bool after_value);
  [[nodiscard]] Status skip_member_key();

  std::string_view in_;
  std::size_t index_ = 0;
  // A key has been read; the colon comes before its value.
  bool colon_pending_ = false;
  // Per open record: no member or element read yet.
  std::vector<bool> first_;
};

}  // namespace records
