#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "json/source.h"

namespace records {

// Reads records from an already parsed value, such as a command's arguments. There is no
// position; an array with more elements than the record has fields is refused with
// "invalid length {n}, expected fewer elements in array". A parsed object holds each key once,
// so duplicates never reach this source.
class ValueSource final : public Source {
 public:
  explicit ValueSource(const nlohmann::json& root) : pending_(&root) {}

  [[nodiscard]] Result<Shape> begin_record(std::string_view expectation) override;
  [[nodiscard]] Status end_record(Shape shape) override;
  [[nodiscard]] Result<std::optional<std::string>> next_key() override;
  [[nodiscard]] Result<bool> next_element() override;
  [[nodiscard]] Result<bool> take_null() override;
  [[nodiscard]] Status read_string(std::string& out) override;
  [[nodiscard]] Status read_bool(bool& out) override;
  [[nodiscard]] Status skip_value() override;
  [[nodiscard]] Error locate(Error error) const override { return error; }

 private:
  struct Frame {
    const nlohmann::json* container;
    nlohmann::json::const_iterator next;
  };

  const nlohmann::json* pending_;
  std::vector<Frame> frames_;
};

// How an "invalid type" message names a parsed value: null, boolean `true`, integer `5`,
// floating point `1.5`, string "x", sequence, map.
[[nodiscard]] std::string describe_value(const nlohmann::json& value);

}  // namespace records
