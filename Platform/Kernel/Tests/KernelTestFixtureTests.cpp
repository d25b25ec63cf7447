#include "Platform/Kernel/Testing/KernelTest.h"

#include "Platform/Base/Clock.h"

namespace {

using namespace Platform;

constexpr LONGLONG Ms = Clock::TicksPerMillisecond;

// A member that notes the time it was made at, as the simulated bus notes its frame origin.
struct MadeAt {
  LONGLONG time = Clock::Now();
};

class FixtureWithClockReader : public Kernel::Testing::KernelTest {
 public:
  MadeAt member;

 private:
  void TestBody() override {}
};

// A test that ran its virtual time far on hands real time on from there; the next fixture's members
// must still be made at the time its test starts at.
TEST(KernelTestFixture, MembersAreMadeAtTheTimeTheTestStartsAt) {
  for (LONGLONG leftAt : {LONGLONG{0}, 545 * Ms, 60'000 * Ms}) {
    SCOPED_TRACE(leftAt);
    Clock::UseVirtualTime(0);
    Clock::AdvanceTo(leftAt);
    Clock::UseRealTime();
    {
      FixtureWithClockReader fixture;
      EXPECT_EQ(fixture.member.time, 0);
      EXPECT_TRUE(Clock::IsVirtual());
    }
    Clock::UseRealTime();
  }
}

}  // namespace
