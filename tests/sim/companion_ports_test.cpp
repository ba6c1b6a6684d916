// Companion port pairs of a controller's root hub in the topology file.
#include <gtest/gtest.h>

#include <sim/usb_topology.h>

namespace {

// Writes companion pairs to topology text, parses them back and looks them up from either port:
// 5:1 makes 5 answer 1 and 1 answer 5.
TEST(CompanionPorts, PairsRoundTripAndNameEachOther) {
  sim::Topology t = sim::Topology::Bare();
  t.controllers[0].companions = {{5, 1}, {6, 2}};
  sim::Topology back;
  std::string error;
  ASSERT_TRUE(sim::Topology::Parse(t.Text(), back, error)) << error;
  ASSERT_EQ(back.controllers.size(), 1u);
  EXPECT_EQ(back.controllers[0].companions, t.controllers[0].companions);
  EXPECT_NE(t.Text().find("companions=5:1,6:2"), std::string::npos);
  const sim::ControllerSpec& c = back.controllers[0];
  EXPECT_EQ(c.CompanionOf(5), 1);
  EXPECT_EQ(c.CompanionOf(1), 5);
  EXPECT_EQ(c.CompanionOf(2), 6);
  // 0 means no companion, so it cannot be a port number, and "0:1" is refused below with the
  // malformed lists.
  EXPECT_EQ(c.CompanionOf(3), 0);
  EXPECT_EQ(sim::Topology::Bare().Text().find("companions"), std::string::npos) << "none: no key";
  for (const char* bad : {"5", "5:x", "0:1", "5:1,", "5:1:2"}) {
    sim::Topology u;
    EXPECT_FALSE(sim::Topology::Parse(std::string("controller x index=0 companions=") + bad + "\n", u, error)) << bad;
  }
}

}  // namespace
