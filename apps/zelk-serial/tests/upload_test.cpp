#include "zelk_serial/upload.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "devsim/dfuse_device.h"
#include "devsim/testbed.h"
#include "devsim/usbfs_handler.h"
#include "runtime/runtime.h"

namespace zelk {
namespace {

TEST(Upload, Smoke) {
  devsim::Testbed bed;
  devsim::UsbfsHandler usb(bed, std::make_shared<devsim::DfuseDevice>());
  const auto path = std::filesystem::temp_directory_path() / "zelk-upload-smoke.bin";
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 10000; ++i) out.put(static_cast<char>(i));
  }
  auto result = runtime::block_on(upload_firmware(path, 0x08040000, 0x2341, 0x0364));
  EXPECT_TRUE(result) << result.error().message.value_or("");
  EXPECT_TRUE(usb.device().manifested());
}

}  // namespace
}  // namespace zelk
