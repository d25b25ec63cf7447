// What the application's generated code names, unqualified: the registration header
// (ControlClassRegistrations.h), the skeletons of its control classes and "AppControls_pch.h"
// include this first. It brings the framework's control classes, a <class without L>RCPtr with
// Downcast for each, the text macro, the factory's pointer and the notification names and checks
// the generated text uses. A framework control class that lands later joins the list below.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Buttons/MultiStateButton.h"
#include "Device/QvFramework/Controls/Buttons/RadioButtonPanel.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Containers/ScrollView.h"
#include "Device/QvFramework/Controls/Containers/Scrollbar.h"
#include "Device/QvFramework/Controls/Layout/Dialog.h"
#include "Device/QvFramework/Controls/Layout/Dropper.h"
#include "Device/QvFramework/Controls/Layout/FileDropper.h"
#include "Device/QvFramework/Controls/Layout/Splitter.h"
#include "Device/QvFramework/Controls/Layout/StatusBar.h"
#include "Device/QvFramework/Controls/Layout/TabControl.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Lists/PopupMenu.h"
#include "Device/QvFramework/Controls/Text/Label.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Device/QvFramework/Controls/Text/ToolTip.h"
#include "Device/QvFramework/Controls/Values/CenteredSlider.h"
#include "Device/QvFramework/Controls/Values/ComboSlider.h"
#include "Device/QvFramework/Controls/Values/Graph.h"
#include "Device/QvFramework/Controls/Values/Knob.h"
#include "Device/QvFramework/Controls/Values/LevelMeter.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"
#include "Device/QvFramework/Controls/Values/ProgressBar.h"
#include "Device/QvFramework/Controls/Values/Slider.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationHandler.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"

namespace Qv::AppCode {

// A counted pointer to T that another control pointer is cast down to: null when the control is
// no T.
template <class T>
class DowncastRCPtr : public RCPtr<T> {
 public:
  DowncastRCPtr() = default;
  explicit DowncastRCPtr(const RCPtr<T>& pointer) : RCPtr<T>(pointer) {}
  static DowncastRCPtr Downcast(const RCPtr<LControl>& control) {
    return DowncastRCPtr(RCPtr<T>(dynamic_cast<T*>(control.Get())));
  }
};

}  // namespace Qv::AppCode

using _TCHAR = WCHAR;
#define _T(text) u##text

// Raises the framework's run-time error with the text when the pointer the expression gives is
// null.
#define THROW_IF_NULL(expression, text)                      \
  do {                                                       \
    if (!(expression)) ::Qv::ThrowRuntimeError(text);        \
  } while (0)
// Raises "Failed Result" when the expression's result is a failure.
#define VERIFY_SUCCEEDED(expression) QV_THROW_IF_FAILED((expression), "VERIFY_SUCCEEDED")

using Qv::ConstNotificationRCPtr;
using Qv::LControl;
using Qv::LNotificationHandler;
using Qv::NH_FORWARD_TO_BASE;
using Qv::NHRESULT;
using Qv::NID_VALUE_CHANGE;
using Qv::NotificationDistributorRCPtr;
using Qv::RCPtr;
using ControlFactoryRCPtr = Qv::RCPtr<Qv::LControlFactory>;
using ControlRCPtr = Qv::AppCode::DowncastRCPtr<Qv::LControl>;

#define QV_APP_CONTROL_CLASS(Class, Alias) \
  using Qv::Class;                         \
  using Alias = Qv::AppCode::DowncastRCPtr<Qv::Class>;
QV_APP_CONTROL_CLASS(LButton, ButtonRCPtr)
QV_APP_CONTROL_CLASS(LScrollbar, ScrollbarRCPtr)
QV_APP_CONTROL_CLASS(LPanel, PanelRCPtr)
QV_APP_CONTROL_CLASS(LComboBox, ComboBoxRCPtr)
QV_APP_CONTROL_CLASS(LSlider, SliderRCPtr)
QV_APP_CONTROL_CLASS(LCenteredSlider, CenteredSliderRCPtr)
QV_APP_CONTROL_CLASS(LComboSlider, ComboSliderRCPtr)
QV_APP_CONTROL_CLASS(LKnob, KnobRCPtr)
QV_APP_CONTROL_CLASS(LTabControl, TabControlRCPtr)
QV_APP_CONTROL_CLASS(LLabel, LabelRCPtr)
QV_APP_CONTROL_CLASS(LTextBox, TextBoxRCPtr)
QV_APP_CONTROL_CLASS(LNumericUpDown, NumericUpDownRCPtr)
QV_APP_CONTROL_CLASS(LToolTip, ToolTipRCPtr)
QV_APP_CONTROL_CLASS(LPopupMenu, PopupMenuRCPtr)
QV_APP_CONTROL_CLASS(LFileDropper, FileDropperRCPtr)
QV_APP_CONTROL_CLASS(LStatusBar, StatusBarRCPtr)
QV_APP_CONTROL_CLASS(LSplitterH, SplitterHRCPtr)
QV_APP_CONTROL_CLASS(LSplitterV, SplitterVRCPtr)
QV_APP_CONTROL_CLASS(LLevelMeter, LevelMeterRCPtr)
QV_APP_CONTROL_CLASS(LProgressBar, ProgressBarRCPtr)
QV_APP_CONTROL_CLASS(LDropper, DropperRCPtr)
QV_APP_CONTROL_CLASS(LScrollView, ScrollViewRCPtr)
QV_APP_CONTROL_CLASS(LDialog, DialogRCPtr)
QV_APP_CONTROL_CLASS(LRadioButtonPanel, RadioButtonPanelRCPtr)
QV_APP_CONTROL_CLASS(LGraph, GraphRCPtr)
QV_APP_CONTROL_CLASS(LMultiStateButton, MultiStateButtonRCPtr)
#undef QV_APP_CONTROL_CLASS
