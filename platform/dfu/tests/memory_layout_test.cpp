/*
 * Checks that DfuSe layout strings such as "@name/0xADDRESS/count*size unit type" parse, render
 * through to_text to one canonical text, and answer address lookups. The canonical text quotes the
 * name, prints addresses in lowercase hex and sizes in bytes, and spells the type letter out as
 * permission words. Each refused string must fail with ErrorKind::BadLayout and quote its input in
 * the error text.
 */
#include "dfu/memory_layout.h"

#include <gtest/gtest.h>

namespace dfu {
namespace {

struct GoodLayout {
  const char* text;
  const char* canonical;
};

// Lets GoogleTest show a failing parameter by its input text.
void PrintTo(const GoodLayout& c, std::ostream* os) {
  *os << c.text;
}

class MemoryLayoutGood : public ::testing::TestWithParam<GoodLayout> {};

TEST_P(MemoryLayoutGood, ParsesToCanonicalText) {
  auto layout = parse_memory_layout(GetParam().text);
  ASSERT_TRUE(layout) << layout.error().text;
  EXPECT_EQ(to_text(*layout), GetParam().canonical);
}

// In the first case 4×16 KiB + 1×64 KiB + 7×128 KiB = 1048576 bytes, and each run starts where the
// last ends: 0x08000000 + 4×0x4000 = 0x08010000. Type letters act as bits (a readable, b erasable,
// d writable), so g is all three and e is readable writable; a space in place of the unit means
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MemoryLayoutGood,
    ::testing::Values(GoodLayout{"@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg",
                                 "name \"Internal Flash\"\n"
                                 "region 0x08000000 size 1048576\n"
                                 "  4 x 16384 at 0x08000000 readable erasable writable\n"
                                 "  1 x 65536 at 0x08010000 readable erasable writable\n"
                                 "  7 x 131072 at 0x08020000 readable erasable writable\n"},
                      GoodLayout{"@Internal Flash  /0x08000000/16*128Kg",
                                 "name \"Internal Flash\"\n"
                                 "region 0x08000000 size 2097152\n"
                                 "  16 x 131072 at 0x08000000 readable erasable writable\n"},
                      GoodLayout{"@Option Bytes  /0x1FFFC000/01*016 e",
                                 "name \"Option Bytes\"\n"
                                 "region 0x1fffc000 size 16\n"
                                 "  1 x 16 at 0x1fffc000 readable writable\n"},
                      GoodLayout{"@Flash/0x08000000/2*1Ma/0x90000000/8*4Kd,1*64Bb",
                                 "name \"Flash\"\n"
                                 "region 0x08000000 size 2097152\n"
                                 "  2 x 1048576 at 0x08000000 readable\n"
                                 "region 0x90000000 size 32832\n"
                                 "  8 x 4096 at 0x90000000 writable\n"
                                 "  1 x 64 at 0x90008000 erasable\n"},
                      GoodLayout{"@SRAM /0x20000000/64*001Kf",
                                 "name \"SRAM\"\n"
                                 "region 0x20000000 size 65536\n"
                                 "  64 x 1024 at 0x20000000 erasable writable\n"}));

// 0x08010005 falls in the single 64 KiB page; 0x080fffff is the last byte of the final 128 KiB
// page at 0x08020000 + 6×0x20000 = 0x080e0000; the last two addresses lie one byte past the end
// and one byte before the start.
TEST(MemoryLayout, FindsPagesByAddress) {
  auto layout = parse_memory_layout("@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg");
  ASSERT_TRUE(layout);
  auto page = layout->page_at(0x08010005);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->address, 0x08010000u);
  EXPECT_EQ(page->size, 65536u);
  EXPECT_EQ(layout->page_at(0x080fffff)->address, 0x080e0000u);
  EXPECT_FALSE(layout->page_at(0x08100000));
  EXPECT_FALSE(layout->page_at(0x07ffffff));
}

// Among the refusals: an address without 0x, a missing or unknown type letter, a zero count,
// trailing text, and 0xFFFF0000 plus two 64 KiB pages, which runs past the 32-bit address space.
TEST(MemoryLayout, RefusesWhatIsNotADfuseLayout) {
  const char* bad[] = {
      "",
      "DFU interface",
      "@Internal Flash",
      "@Internal Flash  /08000000/16*128Kg",
      "@Internal Flash  /0x08000000",
      "@Internal Flash  /0x08000000/16*128K",
      "@Internal Flash  /0x08000000/16*128Kz",
      "@Internal Flash  /0x08000000/*128Kg",
      "@Internal Flash  /0x08000000/16*Kg",
      "@Internal Flash  /0x08000000/00*128Kg",
      "@Internal Flash  /0x08000000/16*128Kg;",
      "@Internal Flash  /0xFFFF0000/2*64Kg",
  };
  for (const char* text : bad) {
    auto layout = parse_memory_layout(text);
    ASSERT_FALSE(layout) << text;
    EXPECT_EQ(layout.error().kind, ErrorKind::BadLayout) << text;
    EXPECT_NE(layout.error().text.find(text), std::string::npos) << layout.error().text;
  }
}

}  // namespace
}  // namespace dfu
