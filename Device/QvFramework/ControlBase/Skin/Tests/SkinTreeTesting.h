// Helpers for the tests of identifiers, skins and the control-descriptor tree: a fixture that
// checks every registry and list of the tree is empty at the end, and small builders.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/Tests/SkinTestParts.h"
#include "Device/QvFramework/ControlBase/Skin/Tests/TestText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace QvTests {

using String = Qv::StringT<WCHAR, char>;
using Descriptor = Qv::RCPtr<Qv::LControlDescriptor>;
using Skin = Qv::RCPtr<Qv::LSkinDescriptor>;

// Checks at the end that nothing of the tree is left alive.
class SkinTreeTest : public SkinRegistriesTest {
 protected:
  void TearDown() override {
    Qv::SetApplicationDescriptor(nullptr);
    EXPECT_EQ(Qv::LControlDescriptor::GetList().GetCount(), 0u) << "control descriptors left listed";
    EXPECT_EQ(Qv::LSkinDescriptor::GetList().GetCount(), 0u) << "skin descriptors left listed";
    EXPECT_EQ(Qv::LControlIdentifier::GetRegistry().GetCount(), 0u) << "control identifiers left registered";
    EXPECT_EQ(Qv::LSkinIdentifier::GetRegistry().GetCount(), 0u) << "skin identifiers left registered";
    SkinRegistriesTest::TearDown();
  }
};

// For traces and messages.
inline std::string Utf8(const String& text) { return text.ToNarrow().GetCString(); }

// A string table of (id, English text) pairs.
inline Qv::ConstRCPtr<Qv::LStringTable> MakeTable(
    std::initializer_list<std::pair<const char16_t*, const char16_t*>> texts) {
  Qv::LStringTable::EntryMap entries;
  for (const auto& [id, text] : texts) entries[id].texts[9] = text;
  return Qv::ConstRCPtr<Qv::LStringTable>(new Qv::LStringTable(entries));
}

// A layout with that layout order.
inline Qv::ConstRCPtr<Qv::LLayoutDescriptor> Order(LONG layoutOrder) {
  const Qv::RCPtr<Qv::LLayoutDescriptor> layout(new Qv::LLayoutDescriptor());
  layout->LayoutOrder = layoutOrder;
  return layout;
}

// A child descriptor named in the skin of owner class and skin names, with a skin of its own class.
inline Descriptor Child(const char16_t* className, const char16_t* name, const char16_t* ownerClass,
                        const char16_t* ownerSkin, const char16_t* skinName = u"Default") {
  const Descriptor child(new Qv::LControlDescriptor(className, name, ownerClass, ownerSkin));
  child->SetSkin(Qv::LSkinDescriptor::Create(skinName, className, ownerClass, ownerSkin, name));
  return child;
}

// The names of the subcontrols in order.
inline std::vector<std::u16string> ChildNames(const Qv::LControlDescriptor& parent) {
  std::vector<std::u16string> names;
  const auto& children = *parent.GetSkin()->GetSubControls();
  for (ULONG i = 0; i < children.GetCount(); ++i) names.push_back(Text(children.GetAt(i)->GetName()));
  return names;
}

inline std::vector<std::u16string> Texts(const Qv::StringArrayT<WCHAR, char>& array) {
  std::vector<std::u16string> texts;
  for (ULONG i = 0; i < array.GetCount(); ++i) texts.push_back(Text(array.GetAt(i)));
  return texts;
}

inline Qv::StringArrayT<WCHAR, char> Strings(std::initializer_list<const char16_t*> texts) {
  Qv::StringArrayT<WCHAR, char> array;
  for (const char16_t* text : texts) array.Add(text);
  return array;
}

}  // namespace QvTests
