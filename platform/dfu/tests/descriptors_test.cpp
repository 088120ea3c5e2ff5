/*
 * Feeds hand-built descriptor bytes to the parsers and checks both the decoded fields and that
 * malformed input is refused. Refusals are checked through the error text, which must name the
 * offending field, so these tests pin the wording of the parser errors as well. No device or
 * transport is involved.
 */
#include "dfu/descriptors.h"

#include <gtest/gtest.h>

#include <vector>

namespace dfu {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Eighteen bytes; the first test also checks that dropping the last one makes parsing fail.
const Bytes kDevice = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x41,
                       0x23, 0x64, 0x03, 0x00, 0x02, 0x01, 0x02, 0x03, 0x01};

TEST(Descriptors, ParsesTheDeviceDescriptor) {
  auto device = parse_device_descriptor(kDevice);
  ASSERT_TRUE(device) << device.error().text;
  EXPECT_EQ(device->vendor_id, 0x2341);
  EXPECT_EQ(device->product_id, 0x0364);
  EXPECT_EQ(device->num_configurations, 1);
  // With 17 of the 18 bytes, the truncated descriptor must be refused.
  EXPECT_FALSE(parse_device_descriptor(Bytes(kDevice.begin(), kDevice.begin() + 17)));
}

TEST(Descriptors, FindsTheFunctionalDescriptorAfterTheInterfaces) {
  const Bytes config = {0x09, 0x02, 0x24, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32, 0x09, 0x04, 0x00,
                        0x00, 0x00, 0xfe, 0x01, 0x02, 0x04, 0x09, 0x04, 0x00, 0x01, 0x00, 0xfe,
                        0x01, 0x02, 0x05, 0x09, 0x21, 0x0b, 0xff, 0x00, 0x00, 0x10, 0x1a, 0x01};
  // The functional descriptor follows the second setting, so it is expected in that setting's
  // extra bytes and not in the first setting's.
  auto parsed = parse_configuration(config);
  ASSERT_TRUE(parsed) << parsed.error().text;
  ASSERT_EQ(parsed->settings.size(), 2u);
  const auto* alt1 = parsed->find(0, 1);
  ASSERT_NE(alt1, nullptr);
  EXPECT_EQ(alt1->string_index, 5);
  auto functional = find_functional_descriptor(alt1->extra);
  ASSERT_TRUE(functional && *functional);
  EXPECT_EQ((*functional)->transfer_size, 4096);
  EXPECT_EQ((*functional)->dfu_version, 0x011a);
  EXPECT_TRUE((*functional)->can_download());
  EXPECT_FALSE((*functional)->manifestation_tolerant());
  // A successful result holding an empty optional means the bytes parsed cleanly but contained no
  // functional descriptor. This is the case in which OpenSequence falls back to the
  // configuration's own extra bytes.
  auto none = find_functional_descriptor(parsed->find(0, 0)->extra);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(Descriptors, RefusesMalformedConfigurations) {
  const std::vector<std::pair<Bytes, const char*>> cases = {
      {{0x09, 0x02, 0x40, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32}, "wTotalLength 64"},
      {{0x09, 0x02, 0x0c, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32, 0x05, 0x04, 0x00}, "bLength 5"},
      {{0x09, 0x02, 0x0b, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32, 0x00, 0x04}, "bLength 0"},
      {{0x09, 0x04}, "configuration header"},
  };
  // Each refusal's text must contain the fragment paired with it.
  for (const auto& [bytes, expected] : cases) {
    auto parsed = parse_configuration(bytes);
    ASSERT_FALSE(parsed) << expected;
    EXPECT_NE(parsed.error().text.find(expected), std::string::npos) << parsed.error().text;
  }
}

TEST(Descriptors, ReadsStringsAsUtf8) {
  // The two-byte code units come out as UTF-8, so units above 0x7f grow to two or three bytes.
  EXPECT_EQ(*parse_string_descriptor(Bytes{0x0a, 0x03, '@', 0, 'F', 0, 0xe9, 0, 0xac, 0x20}),
            "@F\xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(*parse_language_ids(Bytes{0x04, 0x03, 0x09, 0x04}), std::vector<std::uint16_t>{0x0409});
  // A descriptor shorter than its own length byte must be refused rather than read past its end.
  EXPECT_FALSE(parse_string_descriptor(Bytes{0x08, 0x03, 'a', 0}));
}

TEST(Descriptors, RefusesAZeroTransferSize) {
  // Rejected at parse time, so no download plan is ever built from a zero transfer size.
  auto functional =
      parse_functional_descriptor(Bytes{0x09, 0x21, 0x0b, 0xff, 0x00, 0x00, 0x00, 0x1a, 0x01});
  ASSERT_FALSE(functional);
  EXPECT_NE(functional.error().text.find("wTransferSize 0"), std::string::npos);
}

}  // namespace
}  // namespace dfu
