/*
 * Table-driven checks of plan_download. Each row parses a DfuSe layout string and plans an image
 * of a given size from a start address with a given transfer size. It then compares the pages to
 * erase and the runs of contiguous data with the expected values, or checks that the plan is
 * refused as Refused with text containing a given fragment. Runs are compared as one string in
 * "address+length@offset" form, so a mismatch prints both whole lists.
 */
#include "dfu/download_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dfu/format.h"

namespace dfu {
namespace {

// One row of the table; erase and runs go unchecked when refusal is set, because the test returns
// early.
struct PlanCase {
  const char* name;
  const char* layout;
  std::uint32_t start;
  std::uint64_t size;
  std::uint16_t transfer_size;
  std::vector<std::uint32_t> erase;
  // "address+length@offset" per run
  std::vector<std::string> runs;
  const char* refusal = nullptr;  // part of the error text when the plan is refused
};

// Each run is followed by a space, matching joined, so the two strings can be compared exactly.
std::string runs_text(const DownloadPlan& plan) {
  std::string text;
  for (const auto& run : plan.runs) {
    text += dfu::format("{:#010x}+{}@{} ", run.address, run.length, run.image_offset);
  }
  return text;
}

std::string joined(const std::vector<std::string>& runs) {
  std::string text;
  for (const auto& run : runs) text += run + " ";
  return text;
}

// Sixteen 128 KiB pages from 0x08000000 that end at 0x08200000, the address the "does not fit" row
// names.
const char* const kFlash2M = "@Internal Flash  /0x08000000/16*128Kg";
// Mixed page sizes: the segment-boundary row starts in the 16 KiB page at 0x0800c000 and ends in
// the 64 KiB page at 0x08010000.
const char* const kF4 = "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg";

// In the "block numbers run out" row, a run holds at most 65534 blocks, and 65534 × 64 bytes is
// 4194176. The last 10 bytes therefore start a second run at 0x08000000 + 4194176 = 0x083fff80.
// With transfer size 65535, runs are cut to 4096 bytes each, so 10000 splits into 4096 + 4096 +
// 1808.
const PlanCase kCases[] = {
    {"two sectors from 0x08040000",
     kFlash2M,
     0x08040000,
     256 * 1024,
     4096,
     {0x08040000, 0x08060000},
     {"0x08040000+262144@0"}},
    {"last block short", kFlash2M, 0x08040000, 10000, 4096, {0x08040000}, {"0x08040000+10000@0"}},
    {"one byte", kFlash2M, 0x081fffff, 1, 4096, {0x081e0000}, {"0x081fffff+1@0"}},
    {"empty image", kFlash2M, 0x08040000, 0, 4096, {}, {}},
    {"crosses a segment boundary",
     kF4,
     0x0800c000,
     0x8000,
     2048,
     {0x0800c000, 0x08010000},
     {"0x0800c000+32768@0"}},
    {"crosses into an adjacent region",
     "@Flash /0x08000000/2*128Kg/0x08040000/2*128Kg",
     0x08020000,
     0x40000,
     4096,
     {0x08020000, 0x08040000},
     {"0x08020000+131072@0", "0x08040000+131072@131072"}},
    {"ends exactly at the layout's end",
     kFlash2M,
     0x08040000,
     0x1c0000,
     4096,
     {0x08040000, 0x08060000, 0x08080000, 0x080a0000, 0x080c0000, 0x080e0000, 0x08100000,
      0x08120000, 0x08140000, 0x08160000, 0x08180000, 0x081a0000, 0x081c0000, 0x081e0000},
     {"0x08040000+1835008@0"}},
    {"writable but not erasable",
     "@RAM /0x20000000/4*1Ke",
     0x20000100,
     2000,
     1024,
     {},
     {"0x20000100+2000@0"}},
    {"block numbers run out",
     "@Big /0x08000000/1*8Mg",
     0x08000000,
     65534 * 64 + 10,
     64,
     {0x08000000},
     {"0x08000000+4194176@0", "0x083fff80+10@4194176"}},
    {"device blocks longer than the host carries: one block per run",
     kFlash2M,
     0x08040000,
     10000,
     65535,
     {0x08040000},
     {"0x08040000+4096@0", "0x08041000+4096@4096", "0x08042000+1808@8192"}},
    {"does not fit the layout",
     kFlash2M,
     0x08040000,
     3 * 1024 * 1024,
     4096,
     {},
     {},
     "image of 3145728 bytes from 0x08040000 does not fit memory \"Internal Flash\": 0x08200000 "
     "is outside it"},
    {"starts before the layout", kFlash2M, 0x07ff0000, 16, 4096, {}, {}, "0x07ff0000 is outside"},
    {"gap between regions",
     "@Flash /0x08000000/1*128Kg/0x08040000/1*128Kg",
     0x08000000,
     0x30000,
     4096,
     {},
     {},
     "0x08020000 is outside it"},
    {"not writable",
     "@Flash /0x08000000/02*016Ka,02*016Kg",
     0x08000000,
     100,
     4096,
     {},
     {},
     "page 0x08000000 of 16384 bytes is not writable"},
    {"4 GiB image",
     "@Top /0x00000000/1*64Kg",
     0,
     0x100000000ull,
     4096,
     {},
     {},
     "image of 4294967296 bytes is too large"},
    {"passes 2^32",
     "@Top /0xffff0000/1*64Kg",
     0xfffff000,
     0x2000,
     4096,
     {},
     {},
     "passes the end of the 32-bit address space by 4096 byte(s)"},
};

// Lets gtest print a row by its name instead of dumping the struct's bytes.
void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.name;
}

class DownloadPlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(DownloadPlanTable, PlansErasesAndRuns) {
  const PlanCase& c = GetParam();
  auto layout = parse_memory_layout(c.layout);
  ASSERT_TRUE(layout) << layout.error().text;
  auto plan = plan_download(*layout, c.start, c.size, c.transfer_size);
  if (c.refusal != nullptr) {
    // The streamed runs appear only when the plan unexpectedly succeeded, and they show what was
    // planned.
    ASSERT_FALSE(plan) << runs_text(*plan);
    EXPECT_EQ(plan.error().kind, ErrorKind::Refused);
    EXPECT_NE(plan.error().text.find(c.refusal), std::string::npos) << plan.error().text;
    return;
  }
  ASSERT_TRUE(plan) << plan.error().text;
  EXPECT_EQ(plan->erase_pages, c.erase);
  EXPECT_EQ(runs_text(*plan), joined(c.runs));
}

// Test names may hold only letters, digits and underscores, so "one byte" becomes one_byte.
INSTANTIATE_TEST_SUITE_P(Cases, DownloadPlanTable, ::testing::ValuesIn(kCases), [](const auto& p) {
  std::string name = p.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

// The block count is the length divided by the block size, rounded up: 10000 / 4096 gives 3, while
// 8192 divides evenly into 2.
TEST(DownloadPlan, BlocksOfARunEndWithTheShortOne) {
  const dfu::Run run{0x08040000, 10000, 0};
  EXPECT_EQ(run.blocks(4096), 3u);
  EXPECT_EQ((dfu::Run{0x08040000, 8192, 0}).blocks(4096), 2u);
}

}  // namespace
}  // namespace dfu
