// Boot-loader entry against the simulated controller: the 1200-baud touch, then the looks for
// the boot loader's port.

#include "zelk_serial/boot_mode.h"

#include <gtest/gtest.h>

#include <thread>

#include "devsim/serial_controller.h"
#include "runtime/runtime.h"
#include "zelk_serial/discovery.h"
#include "zelk_serial/serial_link.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;
using devsim::Clock;
using devsim::TouchReaction;

const devsim::UsbSerialSpec running{0x35D1, 0x0464, "SN1"};

struct Outcome {
  std::expected<DevicePort, SerialError> result;
  Clock::time_point started;
  Clock::time_point ended;
  [[nodiscard]] Clock::duration took() const { return ended - started; }
};

// The running device leaves the listing once the simulator has handled the close.
bool left_listing_within(const devsim::SerialController& controller, Clock::duration timeout) {
  const auto until = Clock::now() + timeout;
  while (!controller.left_listing() && Clock::now() < until) std::this_thread::sleep_for(5ms);
  return controller.left_listing();
}

Outcome touch(const std::string& port_name, bool is_dfu = false) {
  const auto started = Clock::now();
  auto result = runtime::block_on(request_boot_mode(DevicePort{port_name, is_dfu}));
  return {std::move(result), started, Clock::now()};
}

// The controller saw one open at 1200 baud, held about 500 ms, and no DTR raise of the program's
// own in it. The simulator notices the close on its own thread, so it is waited for first.
void expect_touch_seen(devsim::SerialController& controller, const devsim::SerialPortSim& port) {
  ASSERT_TRUE(controller.wait_closed(1, 2s));
  const auto sessions = controller.sessions();
  ASSERT_EQ(sessions.size(), 1U);
  const auto& touch = sessions[0];
  EXPECT_TRUE(touch.baud_rates.contains(1200));
  ASSERT_TRUE(touch.first_1200.has_value());
  ASSERT_TRUE(touch.closed.has_value());
  // The controller samples the line each millisecond; a busy machine can make it late by a lot.
  EXPECT_GE(*touch.closed - *touch.first_1200, 400ms);
  EXPECT_LT(*touch.closed - *touch.first_1200, 900ms);
  // The library restates the line's DTR once at the open; the touch adds no raise of its own.
  EXPECT_EQ(port.modem_lines().dtr_raises, 1);
  EXPECT_TRUE(controller.received().empty());  // nothing written during the hold

  // The lines as the controller sees them, the kernel's own moves included: DTR comes up with
  // the open and stays up through the hold at 1200 baud; the close drops it about 500 ms later.
  const auto changes = port.modem_lines().changes;
  ASSERT_GE(changes.size(), 2U);
  const auto& raised = changes.front();
  const auto& dropped = changes.back();
  EXPECT_TRUE(raised.dtr);
  EXPECT_FALSE(dropped.dtr);
  for (std::size_t i = 0; i + 1 < changes.size(); ++i) EXPECT_TRUE(changes[i].dtr) << i;
  EXPECT_LE(raised.when, *touch.first_1200 + 5ms);
  EXPECT_GE(dropped.when - *touch.first_1200, 400ms);
  EXPECT_LT(dropped.when - *touch.first_1200, 900ms);
  EXPECT_LT(dropped.when - *touch.closed, 50ms);
}

TEST(BootMode, BootLoaderListedAtTheFirstLook) {
  devsim::Testbed bed;
  auto port = bed.add_usb_serial(running);
  // The boot loader is up before the hold ends, so the first look finds it.
  devsim::SerialController controller(
      bed, port, {.touch = TouchReaction::enter_boot_loader(100ms, TouchReaction::From::Touch)});
  const auto outcome = touch(port->dev_node());
  ASSERT_TRUE(outcome.result) << debug(outcome.result.error());
  ASSERT_TRUE(controller.boot_loader());
  EXPECT_EQ(*outcome.result, (DevicePort{controller.boot_loader()->dev_node(), true}));
  EXPECT_GE(outcome.took(), 500ms);
  EXPECT_LT(outcome.took(), 740ms);  // a second look would come only after a 250 ms sleep
  expect_touch_seen(controller, *port);
  EXPECT_TRUE(left_listing_within(controller, 2s));
}

TEST(BootMode, BootLoaderListedOnlyAtTheThirtiethLook) {
  devsim::Testbed bed;
  auto port = bed.add_usb_serial(running);
  // Look n comes about (n - 1) x 250 ms after the close: appear between the 29th and the 30th.
  devsim::SerialController controller(bed, port,
                                      {.touch = TouchReaction::enter_boot_loader(7200ms)});
  const auto outcome = touch(port->dev_node());
  ASSERT_TRUE(outcome.result) << debug(outcome.result.error());
  EXPECT_EQ(*outcome.result, (DevicePort{controller.boot_loader()->dev_node(), true}));
  // 29 sleeps of 250 ms after the 500 ms hold: never less, whatever the listings cost.
  EXPECT_GE(outcome.took(), 7750ms);
  EXPECT_GE(outcome.ended, *controller.boot_loader_listed_at());
  expect_touch_seen(controller, *port);
}

TEST(BootMode, IgnoredTouchFailsAfterThirtyLooksAndTheRunningDeviceIsNeverTaken) {
  devsim::Testbed bed;
  auto port = bed.add_usb_serial(running);
  bed.add_usb_serial({0x35D1, 0x0364, "NOT-A-LOADER"});
  devsim::SerialController controller(bed, port, {.touch = TouchReaction::ignore()});
  const auto outcome = touch(port->dev_node());
  EXPECT_EQ(outcome.result,
            std::unexpected(SerialError::make(SerialErrorKind::BootModeFail,
                                              "Failed to enter boot mode after 30 attempts")));
  EXPECT_GE(outcome.took(), 8000ms);  // the hold and 30 sleeps, the last one included
  expect_touch_seen(controller, *port);
  // The running controller stayed listed all along.
  const auto found = find_device();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->second, (DevicePort{port->dev_node(), false}));
}

TEST(BootMode, PortGoneBeforeTheTouchFailsWithTheLibraryTextAndNoLook) {
  devsim::Testbed bed;
  auto port = bed.add_usb_serial(running);
  const std::string name = port->dev_node();
  auto loader = bed.add_usb_serial({0x2341, 0x0364, "BOOT"});
  bed.remove(port);
  const auto outcome = touch(name);
  // A look would have found the boot loader that is listed.
  EXPECT_EQ(outcome.result, std::unexpected(SerialError::make(SerialErrorKind::BootModeFail,
                                                              "No such file or directory")));
  EXPECT_LT(outcome.took(), 250ms);
}

TEST(BootMode, PortHeldByAnotherOpenFailsWithTheLibraryText) {
  devsim::Testbed bed;
  auto port = bed.add_usb_serial(running);
  bed.add_usb_serial({0x2341, 0x0364, "BOOT"});
  auto held = serial_open(100);
  ASSERT_TRUE(held);
  const auto outcome = touch(port->dev_node());
  EXPECT_EQ(outcome.result, std::unexpected(SerialError::make(SerialErrorKind::BootModeFail,
                                                              "Device or resource busy")));
}

TEST(BootMode, TouchIsMadeEvenOnTheBootLoadersPort) {
  devsim::Testbed bed;
  auto loader = bed.add_usb_serial({0x2341, 0x0364, "BOOT"});
  devsim::SerialController controller(bed, loader, {.touch = TouchReaction::ignore()});
  const auto outcome = touch(loader->dev_node(), true);
  ASSERT_TRUE(outcome.result) << debug(outcome.result.error());
  EXPECT_EQ(*outcome.result, (DevicePort{loader->dev_node(), true}));
  ASSERT_TRUE(controller.wait_closed(1, 1s));
  expect_touch_seen(controller, *loader);
}

}  // namespace
}  // namespace zelk
