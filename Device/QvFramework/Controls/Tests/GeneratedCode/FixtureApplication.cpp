/*
 * Builds the fixture's descriptor tree in memory, with no files involved. Describe makes one
 * descriptor with an empty layout and a "Default" skin of its own class, whose sub-controls are
 * the given children. MakeApplication nests those calls into two roots held by one "Default"
 * application skin.
 */
#include "Device/QvFramework/Controls/Tests/GeneratedCode/FixtureApplication.h"

#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"

#include <vector>

namespace GeneratedCodeFixture {
namespace {

using Qv::LControlDescriptor;
using Qv::RCPtr;

// Children attach to the descriptor's skin rather than to the descriptor, so a walk of the tree
// goes through each skin's sub-controls; with no children, the skin has none.
RCPtr<LControlDescriptor> Describe(const char16_t* className, const char16_t* name,
                                   const std::vector<RCPtr<LControlDescriptor>>& children = {}) {
  const RCPtr<LControlDescriptor> descriptor(new LControlDescriptor(className, name, u"Fixture", u"Default"));
  descriptor->SetLayoutDescriptor(Qv::ConstRCPtr<Qv::LLayoutDescriptor>(new Qv::LLayoutDescriptor()));
  const RCPtr<Qv::LSkinDescriptor> skin = Qv::LSkinDescriptor::Create(u"Default", className, u"", u"", u"");
  Qv::RCPtrArray<LControlDescriptor, 1, 0> array;
  for (const auto& child : children) array.AddItem(child);
  skin->SetSubControls(array);
  descriptor->SetSkin(skin);
  return descriptor;
}

}  // namespace

RCPtr<Qv::LApplicationDescriptor> MakeApplication() {
  Qv::RCPtrArray<LControlDescriptor, 1, 0> roots;
  // The Box class appears twice: once directly under main and once two levels down, inside detail.
  roots.AddItem(Describe(u"Fixture.MainPanel", u"main",
                         {Describe(u"Framework.Button", u"buttonOk"), Describe(u"Framework.Label", u"labelName"),
                          Describe(u"Fixture.DetailView", u"detail",
                                   {Describe(u"Framework.Slider", u"slider"), Describe(u"Fixture.Box", u"inner")}),
                          Describe(u"Fixture.Box", u"box")}));
  roots.AddItem(Describe(u"Fixture.Dialog", u"dialog", {Describe(u"Framework.Button", u"okButton")}));
  Qv::RCPtrArray<Qv::LAppSkin, 1, 0> skins;
  skins.AddItem(Qv::LAppSkin::Create(Qv::AppSkinName(u"Default"), nullptr, nullptr, roots));
  return Qv::LApplicationDescriptor::Create(u"Fixture", skins);
}

}  // namespace GeneratedCodeFixture
