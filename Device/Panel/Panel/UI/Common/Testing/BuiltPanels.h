// The sample-rate and buffer-size panels made by the control factory from descriptors built in
// code, with the children the shipped skin gives them (combo boxes with their lists, buttons,
// labels, a slider with its track ends) or, for the sample-rate panel, the combo box and rate
// buttons a recipe asks for, in the headless window of the list tests. Used by the view tests
// and the panels' fuzz target.
#pragma once

#include "Device/Panel/Panel/UI/Common/BufferSizePanel.h"
#include "Device/Panel/Panel/UI/Common/SampleRatePanel.h"
#include "Device/QvFramework/Controls/Lists/Testing/BuiltCombos.h"

#include <vector>

namespace Qv::Testing {

// An array value of 32-bit integers, as the device sends its buffer-size lists.
inline VariantEx IntegerArray(const std::vector<LONG>& numbers) {
  std::vector<VariantEx> elements(numbers.size());
  std::vector<const IVariant*> pointers;
  for (size_t index = 0; index < numbers.size(); ++index) {
    elements[index].Set(numbers[index]);
    pointers.push_back(&elements[index]);
  }
  VariantEx array;
  array.SetArray(pointers.data(), static_cast<ULONG>(pointers.size()));
  return array;
}

// The panels' rows: 300 wide, their children 20 high at y = 0.
inline constexpr double PanelRowY = 100;

inline RCPtr<LControlDescriptor> DescribePanelCombo(const char16_t* name, double x, const TextPairs& strings = {}) {
  ComboRecipe recipe;
  recipe.x = x;
  recipe.y = 0;
  recipe.width = 80;
  recipe.list.width = 80;
  recipe.list.height = 100;
  recipe.strings = strings;
  const RCPtr<LControlDescriptor> combo = DescribeCombo(recipe);
  combo->SetName(name);
  return combo;
}

// "NOT_FOCUSABLE" false, as the shipped skin gives the panels and the slider.
inline void MakeFocusable(const RCPtr<LControlDescriptor>& descriptor) {
  LCreateParamTable::ParamMap params;
  params[u"NOT_FOCUSABLE"] = {u"false", u"bool"};
  descriptor->SetCreateParams(LCreateParamTable::Create(params));
}

// A slider from x = 60, its track 100 pixels long between two 12 x 12 ends.
inline RCPtr<LControlDescriptor> DescribePanelSlider() {
  const RCPtr<LControlDescriptor> slider = DescribeListPart(u"slider", &LControl::Create<LSlider>, At(60, 0, 112, 20), 3);
  RCPtrArray<LControlDescriptor, 1, 0> ends;
  ends.AddItem(DescribeListPart(u"thumbStart", &LControl::Create<LButton>, At(0, 4, 12, 12), 14));
  ends.AddItem(DescribeListPart(u"thumbEnd", &LControl::Create<LButton>, At(100, 4, 12, 12), 14));
  slider->GetSkin()->SetSubControls(ends);
  MakeFocusable(slider);
  return slider;
}

// "-" at x = 40, the slider, "+" at x = 180, the value label; the combo box over the slider's place.
inline RCPtr<LControlDescriptor> DescribeBufferSizePanel() {
  const RCPtr<LControlDescriptor> panel =
      DescribeListPart(u"panelBufferSize", &LControl::Create<LBufferSizePanel>, At(0, PanelRowY, 300, 40), 1);
  RCPtrArray<LControlDescriptor, 1, 0> children;
  children.AddItem(DescribeListPart(u"labelBufferSize", &LControl::Create<LLabel>, At(0, 0, 40, 20), 1));
  children.AddItem(DescribeListPart(u"labelBufferSizePow2", &LControl::Create<LLabel>, At(0, 0, 40, 20), 1));
  children.AddItem(DescribePanelCombo(u"comboBoxBuffer", 60));
  children.AddItem(DescribeListPart(u"buttonDec", &LControl::Create<LButton>, At(40, 0, 20, 20), 14));
  children.AddItem(DescribePanelSlider());
  children.AddItem(DescribeListPart(u"buttonInc", &LControl::Create<LButton>, At(180, 0, 20, 20), 14));
  children.AddItem(DescribeListPart(u"labelValue", &LControl::Create<LLabel>, At(200, 0, 60, 20), 1));
  panel->GetSkin()->SetSubControls(children);
  MakeFocusable(panel);
  return panel;
}

struct RatePanelRecipe {
  bool comboBox = true;
  // Names of rate buttons ("button44100"), placed 30 pixels apart from x = 100.
  std::vector<const char16_t*> buttons;
  // The combo box's string table ("ITEM.<n>": items before any rate came).
  TextPairs comboStrings;
};

// The panel's string table carries the shipped skin's texts of the unsupported-rate box.
inline RCPtr<LControlDescriptor> DescribeSampleRatePanel(const RatePanelRecipe& recipe) {
  const RCPtr<LControlDescriptor> panel =
      DescribeListPart(u"panelSampleRate", &LControl::Create<LSampleRatePanel>, At(0, PanelRowY, 300, 40), 1);
  RCPtrArray<LControlDescriptor, 1, 0> children;
  if (recipe.comboBox) children.AddItem(DescribePanelCombo(u"comboBoxSampleRate", 10, recipe.comboStrings));
  double x = 100;
  for (const char16_t* name : recipe.buttons) {
    children.AddItem(DescribeListPart(name, &LControl::Create<LButton>, At(x, 0, 28, 20), 14));
    x += 30;
  }
  panel->GetSkin()->SetSubControls(children);
  MakeFocusable(panel);
  const TextPairs texts = {
      {u"SAMPLE_RATE_NOT_SUPPORTED_TITLE", u"Veloxa Kestrel Error"},
      {u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_1", u"The Sample Rate"},
      {u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_2",
       u"is not supported by this control panel, but the driver reports that it is available.  Please download and "
       u"install the latest driver package for your device."},
  };
  LStringTable::EntryMap entries;
  for (const auto& [id, text] : texts) entries[id.c_str()] = LStringTable::Entry{text.c_str(), {{9, text.c_str()}}};
  panel->SetStringTable(LStringTable::Create(entries));
  return panel;
}

// A panel of class T under the window's top control, made by the factory.
template <class T>
RCPtr<T> MakePanel(ListWindow& windows, const RCPtr<LControlDescriptor>& descriptor) {
  const RCPtr<LControl> control = windows.factory->CreateControl(descriptor, windows.window->top);
  return RCPtr<T>(dynamic_cast<T*>(control.Get()));
}

}  // namespace Qv::Testing
