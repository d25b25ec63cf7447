/*
 * Checks the small reference-counted containers. LHolder starts from a zero value and lets a
 * writer set it through a writable holder. LPair and LWrapperStringable build ToString from the
 * function given as a template argument, and LWrapper passes on the wrapped class's own interface.
 * Journaled appends its name to a shared vector when destroyed, which is how the destruction order
 * of a pair's members, a wrapped value and a tag is checked. Containers with no string function
 * keep the base ToString text naming their type.
 */
#include "Device/QvFramework/ObjectBase/Holder.h"
#include "Device/QvFramework/ObjectBase/Pair.h"
#include "Device/QvFramework/ObjectBase/Wrapper.h"
#include "Device/QvFramework/Utilities/Storage/Testing/StringTestSupport.h"

#include "Platform/Base/Format.h"
#include "Platform/Base/Utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QvTests {

// A plain class with its own interface, as a parameter-value batch or a traffic light is. Outside
// the anonymous namespace so that its type name reads plainly.
class WrappedCounter {
 public:
  explicit WrappedCounter(int start) : m_value(start) {}
  virtual ~WrappedCounter() = default;
  int Increment() { return ++m_value; }

 private:
  int m_value;
};

namespace {

enum class ConnectionState { Disconnected, Searching, Connecting, Connected };

// The decimal form list rows and parameter caches use for their keys.
WideString DecimalToString(const int& value) {
  // The value is widened to long long to match %lld, so -3 gives u"-3" and 2147483647 prints in
  // full.
  return Platform::FormatWide(u"%lld", static_cast<long long>(value)).c_str();
}

WideString TextToString(const std::u16string& text) { return text.c_str(); }

// Writes its name into a shared journal when it goes, so a test sees the order of destruction.
class Journaled {
 public:
  // The journal is not owned and must outlive every instance.
  Journaled(std::vector<std::string>* journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
  // Copies write to the journal too, so temporaries used to build a container add entries of their
  // own.
  Journaled(const Journaled&) = default;
  ~Journaled() { m_journal->push_back(m_name); }

 private:
  std::vector<std::string>* m_journal;
  std::string m_name;
};

class JournaledTag : public Qv::LRefCountedObject {
 public:
  // The tag records "tag" when it is destroyed, which places the tag's release in the journal.
  explicit JournaledTag(std::vector<std::string>* journal) : m_entry(journal, "tag") {}

 private:
  Journaled m_entry;
};

WideString JournaledToString(const Journaled&) { return u"journaled"; }

TEST(Holder, NewHoldersReadZeroOrFalse) {
  // Each holder type is expected to start value-initialised: zero, false, or the first enumerator.
  EXPECT_EQ(Qv::ConstRCPtr<Qv::LHolder<double>>(new Qv::LHolder<double>)->GetValue(), 0.0);
  EXPECT_FALSE(Qv::ConstRCPtr<Qv::LHolder<bool>>(new Qv::LHolder<bool>)->GetValue());
  EXPECT_EQ(Qv::ConstRCPtr<Qv::LHolder<unsigned int>>(new Qv::LHolder<unsigned int>)->GetValue(), 0u);
  EXPECT_EQ(Qv::ConstRCPtr<Qv::LHolder<long>>(new Qv::LHolder<long>)->GetValue(), 0L);
  EXPECT_EQ(Qv::ConstRCPtr<Qv::LHolder<ConnectionState>>(new Qv::LHolder<ConnectionState>)->GetValue(),
            ConnectionState::Disconnected);
}

TEST(Holder, ValueWrittenBeforePublishingIsWhatReadersSee) {
  Qv::RCPtr<Qv::LHolder<int>> writer(new Qv::LHolder<int>);
  // Through a writable holder, GetValue() gives an assignable reference.
  writer->GetValue() = -42;
  const Qv::ConstRCPtr<Qv::LHolder<int>> reader(writer);
  EXPECT_EQ(reader->GetValue(), -42);
  // The writer and the reader share one object, so its count is two.
  EXPECT_EQ(reader->GetRefCount(), 2);
}

TEST(Holder, HoldersAndWrappersKeepTheBaseText) {
  struct Case {
    // The objects are held through base-type holders, so ToString resolves to the dynamic type.
    // The wrapper's expected name shows LRefCountedObject as its second template argument.
    Qv::ConstRCPtr<Qv::LRefCountedObject> object;
    const char16_t* typeName;
  } cases[] = {
      {new Qv::LHolder<double>, u"Qv::LHolder<double>"},
      {new Qv::LHolder<unsigned int>, u"Qv::LHolder<unsigned int>"},
      {new Qv::LWrapper<WrappedCounter>(3), u"Qv::LWrapper<QvTests::WrappedCounter, Qv::LRefCountedObject>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.typeName));
    EXPECT_EQ(c.object->ToString(),
              WideString(u"LRefCountedObject::ToString() not overridden. Returning TypeName: ") + c.typeName);
  }
}

TEST(Pair, TextIsMadeFromTheKey) {
  using Row = Qv::LPair<int, int, &DecimalToString>;
  struct Case {
    int first;
    const char16_t* expected;
  } cases[] = {{12, u"12"}, {-3, u"-3"}, {0, u"0"}, {2147483647, u"2147483647"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // The second value, 99, plays no part in the text.
    const Qv::ConstRCPtr<Row> row(new Row(c.first, 99));
    EXPECT_EQ(row->ToString(), c.expected);
  }
}

TEST(Pair, GivesFirstAndSecond) {
  using Entry = Qv::LPair<std::u16string, unsigned long, &TextToString>;
  const Qv::ConstRCPtr<Entry> entry(new Entry(u"Gain", 7ul));
  EXPECT_EQ(entry->first, u"Gain");
  EXPECT_EQ(entry->second, 7ul);
  EXPECT_EQ(entry->ToString(), u"Gain");
}

TEST(Pair, LastReleaseDestroysSecondThenFirstThenReleasesTheTag) {
  std::vector<std::string> journal;
  using Entry = Qv::LPair<Journaled, Journaled, &JournaledToString>;
  {
    const Qv::RCPtr<Entry> entry(new Entry(Journaled(&journal, "first"), Journaled(&journal, "second")));
    entry->SetTag(new JournaledTag(&journal));
    // The temporaries were destroyed at the end of the previous statement, so after this clear
    // only the pair's members and its tag are journaled.
    journal.clear();  // the temporaries the pair was built from
  }
  // The expected order is the second member, then the first, then the tag.
  EXPECT_EQ(journal, (std::vector<std::string>{"second", "first", "tag"}));
}

TEST(Wrapper, KeepsTheInterfaceOfTheWrappedClass) {
  const Qv::RCPtr<Qv::LWrapper<WrappedCounter>> counter(new Qv::LWrapper<WrappedCounter>(10));
  EXPECT_EQ(counter->Increment(), 11);
  // The wrapper derives from WrappedCounter, so it binds as a plain reference and shares the same
  // counter.
  WrappedCounter& plain = *counter;
  EXPECT_EQ(plain.Increment(), 12);
}

TEST(Wrapper, StringableWrapperTextIsTheWrappedValue) {
  using SharedText = Qv::LWrapperStringable<std::u16string, &TextToString>;
  const Qv::ConstRCPtr<SharedText> text(new SharedText(u"512 samples"));
  EXPECT_EQ(text->ToString(), u"512 samples");
  // size() is std::u16string's own; "512 samples" has 11 characters.
  EXPECT_EQ(text->size(), 11u);
}

TEST(Wrapper, StringableWrapperIsTaggable) {
  std::vector<std::string> journal;
  using Named = Qv::LWrapperStringable<Journaled, &JournaledToString>;
  {
    // The constructor arguments go on to Journaled.
    const Qv::RCPtr<Named> named(new Named(&journal, "wrapped"));
    named->SetTag(new JournaledTag(&journal));
    EXPECT_EQ(named->ToString(), u"journaled");
  }
  // Unlike the pair, here the tag goes before the wrapped value.
  EXPECT_EQ(journal, (std::vector<std::string>{"tag", "wrapped"}));
}

}  // namespace
}  // namespace QvTests
