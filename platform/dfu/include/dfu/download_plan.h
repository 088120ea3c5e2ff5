#pragma once

// Where an image goes: the pages to erase and the runs of blocks to send, computed from the
// memory layout alone.

#include <cstdint>
#include <expected>
#include <vector>

#include "dfu/error.h"
#include "dfu/memory_layout.h"
#include "dfu/step.h"

namespace dfu {

// Contiguous bytes written after one address-pointer command, as blocks numbered from 2.
struct Run {
  std::uint32_t address;
  std::uint32_t length;
  std::uint64_t image_offset;

  [[nodiscard]] std::uint32_t blocks(std::uint16_t block_size) const {
    return static_cast<std::uint32_t>((std::uint64_t{length} + block_size - 1) / block_size);
  }
};

struct DownloadPlan {
  std::uint32_t start;
  std::uint64_t size;
  // The device's wTransferSize: it places data block n at pointer + (n - 2) * transfer_size.
  std::uint16_t transfer_size;
  // What one DNLOAD carries: the transfer size, or kMaxControlData when that is smaller. Then
  // the blocks cannot follow one another from one pointer, so each run is a single block.
  std::uint16_t block_size;
  std::vector<std::uint32_t> erase_pages;  // page start addresses, ascending
  std::vector<Run> runs;
};

// Refuses an image of 2^32 bytes or more, one that passes the end of the 32-bit address space,
// and one that touches an address outside the layout or a page that is not writable. A run ends
// at a region boundary and before its block number would pass 0xffff; every block fits one
// control transfer. Whatever a download needs to know of the device is checked here, before
// anything is erased.
[[nodiscard]] std::expected<DownloadPlan, Error> plan_download(const MemoryLayout& layout,
                                                               std::uint32_t start,
                                                               std::uint64_t size,
                                                               std::uint16_t transfer_size);

}  // namespace dfu
