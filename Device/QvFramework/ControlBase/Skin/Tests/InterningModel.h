// A randomised run of requests and releases against an interning registry, checked step by step
// against a plain model of what the registry must hold.
//
// Subject supplies:
//   using Object                                   the interned kind
//   static constexpr int ContentCount              contents are numbered 0 .. ContentCount - 1
//   static RCPtr<Object> Create(int content)
//   static RCPtr<Object> CreateNamed(const String& name, int content)
//   static bool HasContent(const Object&, int content)
//   static ULONG GetCount(), static const Object* GetAt(ULONG)   the registry
#pragma once

#include "Device/QvFramework/ControlBase/Skin/Tests/TestText.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace QvTests {

template <class Subject>
class InterningModel {
  using Object = typename Subject::Object;
  using String = Qv::StringT<WCHAR, char>;

  struct Entry {
    int content;
    std::u16string name;
    int holders;
  };

 public:
  // Names that differ in case, and one ordering before the anonymous mark.
  static constexpr const char16_t* Names[] = {u"a", u"A", u"b", u"!c"};

  void Run(unsigned seed, int steps) {
    std::mt19937 random(seed);
    for (int step = 0; step < steps; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const int action = std::uniform_int_distribution<int>(0, 9)(random);
      const int content = std::uniform_int_distribution<int>(0, Subject::ContentCount - 1)(random);
      if (action < 3) {
        Request(content);
      } else if (action < 6) {
        const auto name = Names[std::uniform_int_distribution<size_t>(0, std::size(Names) - 1)(random)];
        RequestNamed(name, content);
      } else if (!m_holders.empty()) {
        Release(std::uniform_int_distribution<size_t>(0, m_holders.size() - 1)(random));
      }
      CheckRegistry();
      if (testing::Test::HasFailure()) return;
    }
    while (!m_holders.empty()) Release(m_holders.size() - 1);
    EXPECT_EQ(Subject::GetCount(), 0u) << "every holder is gone";
  }

 private:
  void Request(int content) {
    const Qv::RCPtr<Object> got = Subject::Create(content);
    ASSERT_TRUE(got);
    EXPECT_TRUE(Subject::HasContent(*got, content));
    const Object* expected = LiveWithContent(content);
    if (expected != nullptr) {
      ASSERT_EQ(m_live.count(got.Get()), 1u) << "a live object of this content is answered";
      EXPECT_EQ(m_live.at(got.Get()).content, content);
    } else {
      EXPECT_EQ(m_live.count(got.Get()), 0u) << "no live object had this content";
      const std::u16string name = Text(got->GetName());
      EXPECT_EQ(name, u"*" + Text(got->ToString()));
      m_live[got.Get()] = {content, name, 0};
    }
    Hold(got);
  }

  void RequestNamed(const char16_t* name, int content) {
    const Qv::RCPtr<Object> got = Subject::CreateNamed(name, content);
    if (const Object* named = LiveNamed(name)) {
      if (m_live.at(named).content == content) {
        EXPECT_EQ(got.Get(), named) << "the entry of that name";
      } else {
        EXPECT_FALSE(got) << "the name is taken by other content";
      }
    } else if (const Object* anonymous = LiveAnonymousWithContent(content)) {
      EXPECT_EQ(got.Get(), anonymous) << "the anonymous entry takes the name";
      m_live.at(anonymous).name = name;
    } else {
      EXPECT_EQ(m_live.count(got.Get()), 0u) << "a new entry";
      m_live[got.Get()] = {content, name, 0};
    }
    if (got) {
      EXPECT_EQ(Text(got->GetName()), name);
      EXPECT_TRUE(Subject::HasContent(*got, content));
      Hold(got);
    }
  }

  void Hold(const Qv::RCPtr<Object>& object) {
    if (m_live.count(object.Get()) == 0) return;
    ++m_live.at(object.Get()).holders;
    m_holders.push_back(object);
  }

  void Release(size_t index) {
    const Object* object = m_holders[index].Get();
    m_holders.erase(m_holders.begin() + static_cast<std::ptrdiff_t>(index));
    if (--m_live.at(object).holders == 0) m_live.erase(object);
  }

  // The registry holds exactly the live objects, each with the name the model gave it.
  void CheckRegistry() const {
    ASSERT_EQ(Subject::GetCount(), m_live.size());
    for (ULONG index = 0; index < Subject::GetCount(); ++index) {
      const Object* entry = Subject::GetAt(index);
      ASSERT_EQ(m_live.count(entry), 1u) << "entry " << index << " is held by no one";
      EXPECT_EQ(Text(entry->GetName()), m_live.at(entry).name);
    }
  }

  const Object* LiveWithContent(int content) const {
    for (const auto& [object, entry] : m_live) {
      if (entry.content == content) return object;
    }
    return nullptr;
  }

  const Object* LiveNamed(const char16_t* name) const {
    for (const auto& [object, entry] : m_live) {
      if (entry.name == name) return object;
    }
    return nullptr;
  }

  const Object* LiveAnonymousWithContent(int content) const {
    for (const auto& [object, entry] : m_live) {
      if (entry.content == content && entry.name[0] == u'*') return object;
    }
    return nullptr;
  }

  std::map<const Object*, Entry> m_live;
  std::vector<Qv::RCPtr<Object>> m_holders;
};

}  // namespace QvTests
