#include "dfu/download_plan.h"

#include <algorithm>

#include "dfu/format.h"
#include "dfu/protocol.h"

namespace dfu {
namespace {

constexpr std::uint64_t kAddressSpace = 0x100000000ull;

std::unexpected<Error> refuse(std::string text) {
  return std::unexpected(Error::make(ErrorKind::Refused, std::move(text)));
}

}  // namespace

std::expected<DownloadPlan, Error> plan_download(const MemoryLayout& layout, std::uint32_t start,
                                                 std::uint64_t size, std::uint16_t transfer_size) {
  if (transfer_size == 0) return refuse("transfer size 0");
  if (size >= kAddressSpace) {
    return refuse(dfu::format("image of {} bytes is too large: the limit is 4294967295", size));
  }
  const std::uint64_t end = std::uint64_t{start} + size;
  if (end > kAddressSpace) {
    return refuse(dfu::format(
        "image of {} bytes from {} passes the end of the 32-bit address space by {} byte(s)", size,
        hex32(start), end - kAddressSpace));
  }
  DownloadPlan plan{.start = start,
                    .size = size,
                    .transfer_size = transfer_size,
                    .block_size = std::min(transfer_size, kMaxControlData),
                    .erase_pages = {},
                    .runs = {}};

  // Pass 1: every page the image touches must be writable; the erasable ones are erased.
  for (std::uint64_t address = start; address < end;) {
    const auto page = layout.page_at(address);
    if (!page) {
      return refuse(
          dfu::format("image of {} bytes from {} does not fit memory \"{}\": {} is outside it",
                      size, hex32(start), layout.name, hex32(static_cast<std::uint32_t>(address))));
    }
    if ((page->attributes & kWritable) == 0) {
      return refuse(
          dfu::format("image of {} bytes from {} does not fit memory \"{}\": page {} of {} bytes "
                      "is not writable",
                      size, hex32(start), layout.name, hex32(page->address), page->size));
    }
    if ((page->attributes & kErasable) != 0) plan.erase_pages.push_back(page->address);
    address = std::uint64_t{page->address} + page->size;
  }

  // Pass 2: the runs, each ending at the image's end, its region's end or the last block
  // number, whichever comes first; a single block when blocks are shorter than the device's
  // transfer size. Pass 1 found a page at every address.
  const std::uint64_t max_run = plan.block_size < transfer_size
                                    ? std::uint64_t{plan.block_size}
                                    : std::uint64_t{0xffff - kFirstDataBlock + 1} * plan.block_size;
  for (std::uint64_t address = start; address < end;) {
    const Region& region = layout.regions[layout.page_at(address)->region];
    const std::uint64_t run_end = std::min({end, region.end(), address + max_run});
    plan.runs.push_back(Run{static_cast<std::uint32_t>(address),
                            static_cast<std::uint32_t>(run_end - address), address - start});
    address = run_end;
  }
  return plan;
}

}  // namespace dfu
