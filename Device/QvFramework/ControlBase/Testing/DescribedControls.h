// Controls given descriptors in code for the layout and drawing tests: a layout record set by an
// edit, and looks that fill their whole rectangle with one colour each.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/LookTextDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/ResizeType.h"
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"

#include <functional>
#include <string>
#include <vector>

namespace Qv::Testing {

using LayoutEdit = std::function<void(Qv::LLayoutDescriptor&)>;

// Absolute offsets, sizes of kind self.
inline LayoutEdit At(double x, double y, double width, double height) {
  return [=](Qv::LLayoutDescriptor& l) {
    l.XPosition.AbsoluteOffset = x;
    l.YPosition.AbsoluteOffset = y;
    l.XSize.AbsoluteOffset = width;
    l.YSize.AbsoluteOffset = height;
  };
}

// Both sizes follow the parent's client area (or the window's), less the insets.
inline LayoutEdit FillClient(double left = 0, double top = 0, double right = 0, double bottom = 0) {
  return [=](Qv::LLayoutDescriptor& l) {
    At(left, top, -right, -bottom)(l);
    l.XSize.Kind = l.YSize.Kind = Qv::LayoutSize::Client;
    l.XSize.RelativeOffset = l.YSize.RelativeOffset = 1;
  };
}

// A look whose client part is the part, filling it, with the label text when given.
inline Qv::RCPtr<Qv::LLookDescriptor> PartLook(const Qv::RCPtr<Qv::LVisualPartDescriptor>& part,
                                               const Qv::ConstRCPtr<Qv::LLookTextDescriptor>& text = nullptr) {
  const Qv::DockingSpec fill{Qv::DockingSpec::Left | Qv::DockingSpec::Top | Qv::DockingSpec::Right |
                                 Qv::DockingSpec::Bottom,
                             0, 0, 0, 0, false, 0, false, 0};
  return Qv::LLookDescriptor::Create(Qv::LLookDescriptorBase::GetOrCreate(Qv::LDockedPart::Create(part, fill), nullptr,
                                                                          text));
}

// A look whose client part fills it with the colour (0xAARRGGBB), with the label text when given.
inline Qv::RCPtr<Qv::LLookDescriptor> FilledLook(ULONG color, const Qv::ConstRCPtr<Qv::LLookTextDescriptor>& text = nullptr) {
  const Qv::RCPtr<Qv::LColorizer> colorizer =
      Qv::LColorizer::Create(Qv::RGBAColor(color), Qv::LColorizer::Color, Qv::RGBAColor(), 0, 0, 0, 0);
  return PartLook(Qv::LVisualPartDescriptor::GetOrCreate(colorizer, 4, 4, 0, 1.0f, {}), text);
}

// A look whose client part is a 4 x 4 picture of the colour, stretched over it.
inline Qv::RCPtr<Qv::LLookDescriptor> PictureLook(ULONG color) {
  return PartLook(Qv::LVisualPartDescriptor::GetOrCreate(Qv::LBitmap::CreateFilledBitmap(4, 4, Qv::RGBAColor(color)),
                                                         Qv::Stretch, 1.0f, {}));
}

// Gives the control a descriptor with the layout the edit sets, the font, and one filled look per
// colour (with the label text when given), which lays it out and shows the first look.
inline void DescribeWithLooks(const Qv::RCPtr<Qv::LControl>& control, const LayoutEdit& edit,
                              const std::vector<ULONG>& colors,
                              const Qv::ConstRCPtr<Qv::LFontDescriptor>& font = nullptr,
                              const Qv::ConstRCPtr<Qv::LLookTextDescriptor>& text = nullptr) {
  const Qv::RCPtr<Qv::LControlDescriptor> descriptor(
      new Qv::LControlDescriptor(u"TestControl", control->GetName().GetCString(), u"Owner", u"Default"));
  const Qv::RCPtr<Qv::LLayoutDescriptor> layout(new Qv::LLayoutDescriptor());
  edit(*layout);
  descriptor->SetLayoutDescriptor(layout);
  descriptor->SetFont(font);
  if (!colors.empty()) {
    const Qv::RCPtr<Qv::LSkinDescriptor> skin = Qv::LSkinDescriptor::Create(u"Default", u"TestControl", u"", u"", u"");
    const Qv::RCPtr<Qv::LookList> looks(new Qv::LookList());
    for (ULONG color : colors) looks->AddItem(FilledLook(color, text));
    skin->SetLookList(looks);
    descriptor->SetSkin(skin);
  }
  control->ApplyDescriptor(descriptor);
}

inline void Describe(const Qv::RCPtr<Qv::LControl>& control, const LayoutEdit& edit) {
  DescribeWithLooks(control, edit, {});
}

// A new child of the parent, described with the layout edit and one look of the colour.
inline Qv::RCPtr<Qv::LControl> AddDescribed(const Qv::RCPtr<Qv::LControl>& parent, const Qv::LControl::String& name,
                                            const LayoutEdit& edit, ULONG color) {
  const Qv::RCPtr<Qv::LControl> control(new Qv::LControl(parent, name));
  DescribeWithLooks(control, edit, {color});
  return control;
}

// The prefix followed by the index ("panel3"), for the controls of large trees.
inline Qv::LControl::String NumberedName(const char* prefix, int index) {
  const std::string text = prefix + std::to_string(index);
  return Qv::LControl::String(std::u16string(text.begin(), text.end()).c_str());
}

inline std::vector<float> Blends(const Qv::LControl& control) {
  std::vector<float> blends;
  for (ULONG index = 0; index < control.GetLookCount(); ++index) blends.push_back(control.GetLookBlend(index));
  return blends;
}

}  // namespace Qv::Testing
