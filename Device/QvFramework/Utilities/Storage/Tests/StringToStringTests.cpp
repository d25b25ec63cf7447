/*
 * Checks that Qv::StringToString gives back its argument, sharing the same buffer. It also checks
 * that a wrapper and a pair built with it as their text function use the wrapped string, or the
 * key, as their text form.
 */
#include "Device/QvFramework/Utilities/Storage/StringToString.h"

#include "Device/QvFramework/ObjectBase/Pair.h"
#include "Device/QvFramework/ObjectBase/Wrapper.h"
#include "Device/QvFramework/Utilities/Storage/Testing/StringTestSupport.h"

#include <gtest/gtest.h>

namespace QvTests {
namespace {

using SharedString = Qv::LWrapperStringable<WideString, &Qv::StringToString, Qv::LTaggableObject>;

TEST(StringToString, AnswersTheStringItself) {
  const WideString text(u"Buffer size");
  const WideString form = Qv::StringToString(text);
  EXPECT_EQ(form, text);
  // Equal buffer addresses show the result shares the argument's storage rather than holding
  // separate characters.
  EXPECT_EQ(form.GetBuffer().Get(), text.GetBuffer().Get());
}

TEST(StringToString, SharedStringIsItsOwnTextForm) {
  const Qv::ConstRCPtr<SharedString> shared(new SharedString(u"512 samples (11.6 ms)"));
  EXPECT_EQ(shared->ToString(), u"512 samples (11.6 ms)");
  // 21 is the length of the literal, so the length the wrapper reports is the wrapped string's
  // length.
  EXPECT_EQ(shared->GetLength(), 21u) << "used as the string it wraps";
}

TEST(StringToString, NameKeyedPairTextIsItsKey) {
  using NamedEntry = Qv::LPair<WideString, unsigned long, &Qv::StringToString>;
  const Qv::ConstRCPtr<NamedEntry> entry(new NamedEntry(WideString(u"Latency"), 3ul));
  // The text form comes from the key alone; the value 3 plays no part in it.
  EXPECT_EQ(entry->ToString(), u"Latency");
  EXPECT_EQ(entry->second, 3ul);
}

}  // namespace
}  // namespace QvTests
