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
  DownloadPlan plan{
      .start = start, .size = size, .transfer_size = transfer_size, .erase_pages = {}, .runs = {}};
  const std::uint64_t max_run = std::uint64_t{0xffff - kFirstDataBlock + 1} * transfer_size;
  std::uint64_t address = start;
  while (address < end) {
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
    const std::uint64_t page_end =
        std::min<std::uint64_t>(end, std::uint64_t{page->address} + page->size);
    // Extend the current run when this page follows it in the same region and the block
    // numbers still fit, else open a new one.
    bool extended = false;
    if (!plan.runs.empty()) {
      Run& run = plan.runs.back();
      const bool same_region = layout.page_at(run.address)->region == page->region;
      if (same_region && std::uint64_t{run.address} + run.length == address) {
        const std::uint64_t grown = std::min<std::uint64_t>(page_end - run.address, max_run);
        const std::uint64_t added = grown - run.length;
        run.length = static_cast<std::uint32_t>(grown);
        address += added;
        extended = added > 0;
      }
    }
    if (!extended) {
      const std::uint64_t length = std::min<std::uint64_t>(page_end - address, max_run);
      plan.runs.push_back(Run{static_cast<std::uint32_t>(address),
                              static_cast<std::uint32_t>(length), address - start});
      address += length;
    }
    // A page split across two runs by the block limit is erased only once.
    if (plan.erase_pages.size() >= 2 &&
        plan.erase_pages.back() == plan.erase_pages[plan.erase_pages.size() - 2]) {
      plan.erase_pages.pop_back();
    }
  }
  return plan;
}

}  // namespace dfu
