// The live-frame slot: only the newest frame waits, the ones it replaced are counted, and a
// frame put while the pump is busy still wakes it.
#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include "src/web/relay.hpp"

namespace {

TEST(Slot, KeepsTheNewestAndCountsTheReplaced) {
  boost::asio::io_context io;
  web::Signal arrived(io.get_executor(), 1);
  web::Slot slot(arrived);
  EXPECT_FALSE(slot.take());
  for (const char* frame : {"Frames(1)", "Frames(2)", "Frames(3)"}) slot.put(frame);
  EXPECT_EQ(slot.take(), "Frames(3)");
  EXPECT_FALSE(slot.take());
  EXPECT_EQ(slot.take_replaced(), 2u);
  EXPECT_EQ(slot.take_replaced(), 0u);  // read and cleared in one step

  // One wake-up is kept for a pump that was not waiting.
  bool woke = false;
  arrived.try_receive([&](boost::system::error_code) { woke = true; });
  EXPECT_TRUE(woke);
  slot.put("Frames(4)");
  woke = false;
  arrived.try_receive([&](boost::system::error_code) { woke = true; });
  EXPECT_TRUE(woke);
}

}  // namespace
