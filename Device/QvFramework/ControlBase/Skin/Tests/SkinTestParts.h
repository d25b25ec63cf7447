// Small parts for the tests of docked parts, non-client lists and looks: plain-colour visual
// parts, and a skin item loader that lists stored names and loads nothing.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SkinItemLoader.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QvTests {

inline Qv::RCPtr<Qv::LColorizer> SolidColor(float red, float green, float blue, float alpha = 1.0f) {
  return Qv::LColorizer::Create(Qv::RGBAColor(red, green, blue, alpha), Qv::LColorizer::Color, Qv::RGBAColor(), 0, 0, 0,
                                0);
}

// A named plain-colour part of its own size.
inline Qv::RCPtr<Qv::LVisualPartDescriptor> ColorPart(const char16_t* name, float red, LONG width = 6, LONG height = 20,
                                                      float alpha = 1.0f) {
  return Qv::LVisualPartDescriptor::GetOrCreateNamed(name, SolidColor(red, 0, 0, alpha), width, height, 0, 1.0f, {});
}

inline Qv::DockingSpec Docking(LONG sides, LONG left, LONG top, LONG right, LONG bottom, LONG width = 0,
                               LONG height = 0) {
  return Qv::DockingSpec{sides, left, top, right, bottom, width > 0, width, height > 0, height};
}

// The shipped label placement: inset 7 from the left and 16 from the right, centred.
inline constexpr Qv::LookTextPlacement kCentredLabel{0.0f, 7, 1.0f, -16, 0.5f, 0.0f, 0, 1.0f, 0, 0.5f};

// The docked parts a list is made from, in the order given.
struct PartList {
  std::vector<Qv::RCPtr<Qv::LDockedPart>> parts;
  ULONG GetCount() const { return static_cast<ULONG>(parts.size()); }
  const Qv::RCPtr<Qv::LDockedPart>& GetAt(ULONG index) const { return parts[index]; }
};

class StoredNames : public Qv::ISkinItemLoader {
 public:
  using String = Qv::StringT<WCHAR, char>;
  explicit StoredNames(std::vector<std::u16string> names) : names_(std::move(names)) { Set(this); }
  ~StoredNames() override { Set(nullptr); }

  Qv::RCPtr<Qv::LVisualPartDescriptor> LoadVisualPart(const String&) override { return {}; }
  void GetVisualPartNames(Qv::StringArrayT<WCHAR, char>&) override {}
  Qv::RCPtr<Qv::LNonClientList> LoadNonClientList(const String&) override { return {}; }
  void GetNonClientListNames(Qv::StringArrayT<WCHAR, char>& names) override { Add(names); }
  Qv::RCPtr<Qv::LLookDescriptorBase> LoadLook(const String&) override { return {}; }
  void GetLookNames(Qv::StringArrayT<WCHAR, char>& names) override { Add(names); }

 private:
  void Add(Qv::StringArrayT<WCHAR, char>& names) const {
    for (const auto& name : names_) names.Add(String(name.c_str()));
  }
  std::vector<std::u16string> names_;
};

// Checks at the end that every interned kind a look uses left its registry.
class SkinRegistriesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(Qv::LLookDescriptorBase::GetRegistry().GetCount(), 0u) << "looks left registered";
    EXPECT_EQ(Qv::LNonClientList::GetRegistry().GetCount(), 0u) << "lists left registered";
    EXPECT_EQ(Qv::LDockedPart::GetRegistry().GetCount(), 0u) << "docked parts left registered";
    EXPECT_EQ(Qv::LVisualPartDescriptor::GetRegistry().GetCount(), 0u) << "visual parts left registered";
    EXPECT_EQ(Qv::LColorizer::GetRegistry().GetCount(), 0u) << "colorizers left registered";
  }
};

}  // namespace QvTests
