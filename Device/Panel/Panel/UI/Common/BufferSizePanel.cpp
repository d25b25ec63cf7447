/*
 * Maps a size list given by the device onto numbered positions, and keeps the combo box, slider,
 * value label and buttons on one position. SizeAt, CountPositions and PositionOf do the arithmetic
 * on a SizeList that each caller builds from the panel's members. SetBufferSizeList stores a new
 * list, then calls SetPositionCount, then SetPosition; the position lookup in that last call
 * depends on the count stored just before it. Control notifications come back through three
 * handlers, which move the position and announce the size only while m_notify is set. Every path
 * the device drives clears m_notify around SetPosition, so any notifications its own control
 * updates raise are not announced.
 */
#include "Device/Panel/Panel/UI/Common/BufferSizePanel.h"

#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Text/Label.h"
#include "Device/QvFramework/Controls/Values/Slider.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/ObjectBase/Holder.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace Qv {

namespace {

constexpr WCHAR ComboBoxName[] = u"comboBoxBuffer";
constexpr WCHAR SliderName[] = u"slider";
constexpr WCHAR IncrementName[] = u"buttonInc";
constexpr WCHAR DecrementName[] = u"buttonDec";
constexpr WCHAR ValueLabelName[] = u"labelValue";
constexpr WCHAR DoublingCaptionName[] = u"labelBufferSize";
constexpr WCHAR FixedStepCaptionName[] = u"labelBufferSizePow2";

// The step value in the device's list that selects doubling instead of a fixed step.
constexpr LONG DoublingStep = -1;
// Both buttons get these through SetAutoRepeatTiming, period first, then delay.
constexpr double RepeatPeriod = 0.25;
constexpr double RepeatDelay = 0.3;

// The allowed sizes as the device describes them.
struct SizeList {
  ULONG minimum;
  ULONG maximum;
  bool fixedStep;
  ULONG step;
};

// The size at the position, in 64 bits: a fixed step cannot wrap, doubling stops at the maximum.
ULONG SizeAt(const SizeList& list, ULONG position) {
  // An empty span has a single size, the minimum, at position 0.
  if (list.minimum >= list.maximum) return list.minimum;
  ULONGLONG size = 0;
  if (list.fixedStep) {
    // Example: minimum 64, step 32, maximum 200: position 4 gives 192, and position 5 gives 224,
    // which is returned as 200.
    size = list.minimum + static_cast<ULONGLONG>(position) * list.step;
  } else {
    // Past 32 doublings any minimum above 0 has passed every 32-bit maximum.
    size = position >= 32 ? UINT64_MAX : static_cast<ULONGLONG>(list.minimum) << position;
  }
  return size >= list.maximum ? list.maximum : static_cast<ULONG>(size);
}

// 1 plus the steps from the minimum until the size reaches or passes the maximum; 0 for a list
// that never gets there (a fixed step of 0, doubling from 0).
ULONGLONG CountPositions(const SizeList& list) {
  if (list.minimum >= list.maximum) return 1;
  const ULONGLONG span = list.maximum - list.minimum;
  // Ceiling of span over step. Minimum 64, maximum 200 and step 32 give 1 + 167 / 32 = 6
  // positions: 64 to 192, then 200.
  if (list.fixedStep) return list.step == 0 ? 0 : 1 + (span + list.step - 1) / list.step;
  if (list.minimum == 0) return 0;
  ULONGLONG count = 1;
  // The size stays below a 32-bit maximum before each doubling, so it cannot overflow 64 bits.
  // Example: minimum 64, maximum 1000 counts 64, 128, 256, 512 and the capped 1000, which is 5.
  for (ULONGLONG size = list.minimum; size < list.maximum; size *= 2) ++count;
  return count;
}

// The first position whose size is at least the size, at most the last.
ULONG PositionOf(const SizeList& list, ULONG size, ULONG positionCount) {
  if (list.minimum >= list.maximum || size <= list.minimum) return 0;
  // positionCount must be at least 1; the panel passes m_positionCount, which SetPositionCount
  // never lets fall below 1.
  const ULONG last = positionCount - 1;
  if (size >= list.maximum) return last;
  // The doubling loop compares in 64 bits and stops at last, so the shift stays within the 33
  // positions a doubling list can have.
  ULONGLONG position = 0;
  if (list.fixedStep) {
    // Rounds up: with minimum 64 and step 32, size 100 gives (36 + 31) / 32 = 2, the position of
    // 128.
    position = list.step == 0 ? last : (static_cast<ULONGLONG>(size - list.minimum) + list.step - 1) / list.step;
  } else {
    while (position < last && (static_cast<ULONGLONG>(list.minimum) << position) < size) ++position;
  }
  return static_cast<ULONG>(std::min<ULONGLONG>(position, last));
}

StringT<WCHAR, char> Decimal(ULONG value) {
  return StringT<WCHAR, char>::Format(u"%u", static_cast<unsigned>(value));
}

template <class T>
RCPtr<T> FindRequired(const LControl& panel, const WCHAR* name) {
  // The dynamic_cast means a child with the right name but another class counts as missing.
  RCPtr<T> child(dynamic_cast<T*>(panel.GetChild(name).Get()));
  if (!child) {
    ThrowRuntimeError("Runtime Error : Null Pointer : LBufferSizePanel couldn't find " +
                      std::string(StringT<WCHAR, char>(name).ToNarrow().GetCString()) +
                      QV_FAILURE_TEXT(" : Qv::LBufferSizePanel::Initialize"));
  }
  return child;
}

}  // namespace

LBufferSizePanel::~LBufferSizePanel() {
  // m_handlers stays null when Initialize stopped at the panel's own failure, hence the check.
  if (m_handlers) m_handlers->DetachOwner();
}

void LBufferSizePanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                           const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LBufferSizePanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                     const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

void LBufferSizePanel::BindRequiredChildren() {
  // Order matters: a missing child throws here and leaves every later member null, which
  // ApplyLayout, SetPositionCount and SetPosition each tolerate.
  m_comboBox = FindRequired<LComboBox>(*this, ComboBoxName);
  m_valueLabel = FindRequired<LLabel>(*this, ValueLabelName);
  m_doublingCaption = FindRequired<LLabel>(*this, DoublingCaptionName);
  m_fixedStepCaption = FindRequired<LLabel>(*this, FixedStepCaptionName);
  m_increment = FindRequired<LButton>(*this, IncrementName);
  m_increment->SetAutoRepeat(true);
  m_increment->SetAutoRepeatTiming(RepeatPeriod, RepeatDelay);
  m_decrement = FindRequired<LButton>(*this, DecrementName);
  m_decrement->SetAutoRepeat(true);
  m_decrement->SetAutoRepeatTiming(RepeatPeriod, RepeatDelay);
  m_slider = FindRequired<LSlider>(*this, SliderName);
  m_slider->SetApplyExternalValueOnRelease(true);
  m_slider->SetNotifyOnRelease(true);
  m_slider->SetSquareLaw(true);
}

QVRESULT LBufferSizePanel::Initialize() {
  QVRESULT result = LPanel::Initialize();
  // Holds a reference on the panel while child controls are called; the other methods that touch
  // children open with the same guard.
  const RCPtr<LControl> keepAlive(this);
  if (result >= 0) {
    m_handlers = RCPtr<BufferSizeHandlers>(new BufferSizeHandlers(this));
    try {
      BindRequiredChildren();
      // Registration follows binding, so a missing child leaves no handler registered at all.
      QV_THROW_IF_FAILED(m_handlers->RegisterForNotification(&LBufferSizePanel::OnComboSelectionChange, m_comboBox,
                                                             NID_SELECTION_CHANGE),
                         "LBufferSizePanel::Initialize");
      for (const RCPtr<LButton>* button : {&m_increment, &m_decrement}) {
        QV_THROW_IF_FAILED(
            m_handlers->RegisterForNotification(&LBufferSizePanel::OnButtonAutoRepeat, *button, NID_BUTTON_AUTOREPEAT),
            "LBufferSizePanel::Initialize");
      }
      QV_THROW_IF_FAILED(
          m_handlers->RegisterForNotification(&LBufferSizePanel::OnSliderValueChange, m_slider, NID_VALUE_CHANGE),
          "LBufferSizePanel::Initialize");
      // Reached only when binding and all four registrations succeeded; a caught error keeps the
      // panel's own non-negative result.
      result = 0;
    } catch (const std::runtime_error&) {
      // A skin without one of the children: the panel keeps what it bound and shows what it can.
    }
  }
  // Runs even after a failure: the reset shows one position of size 0 in doubling mode, with
  // whatever controls were bound.
  m_fixedStep = false;
  m_step = 0;
  m_minimum = 0;
  m_maximum = 0;
  SetPositionCount(1);
  // m_notify is off so that the reset is not announced through the control handlers.
  m_notify = false;
  SetPosition(0);
  m_notify = true;
  return result;
}

QVRESULT LBufferSizePanel::BindChildren() {
  ApplyLayout();
  return 0;
}

void LBufferSizePanel::ApplyLayout() {
  const RCPtr<LControl> keepAlive(this);
  const struct {
    LControl* control;
    bool inFixedStep;
  } layout[] = {
      {m_comboBox.Get(), false},        {m_slider.Get(), true},     {m_increment.Get(), true},
      {m_decrement.Get(), true},        {m_valueLabel.Get(), true}, {m_doublingCaption.Get(), false},
      {m_fixedStepCaption.Get(), true},
  };
  for (const auto& entry : layout) {
    // Example: in doubling mode the combo box and the doubling caption are shown, and the slider,
    // buttons, value label and fixed-step caption are hidden.
    if (entry.control != nullptr) entry.control->SetVisible(entry.inFixedStep == m_fixedStep);
  }
}

ULONG LBufferSizePanel::GetBufferSizeAtIndex(ULONG position) const {
  // The stored step is 0 in doubling mode and never negative, so the cast keeps its value.
  return SizeAt({m_minimum, m_maximum, m_fixedStep, static_cast<ULONG>(m_step)}, position);
}

ULONG LBufferSizePanel::GetIndexOfBufferSize(ULONG size) const {
  return PositionOf({m_minimum, m_maximum, m_fixedStep, static_cast<ULONG>(m_step)}, size, m_positionCount);
}

QVRESULT LBufferSizePanel::SetBufferSizeList(const VariantEx& value) {
  // Elements are read as 32-bit signed integers, so a negative minimum or maximum becomes a large
  // unsigned value.
  if (!value.IsArray() || value.GetArrayCount() != 3) return E_INVALIDARG;
  VariantEx element;
  LONG fields[3] = {};
  for (ULONG index = 0; index < 3; ++index) {
    if (value.GetArrayElement(index, element) < 0) return E_INVALIDARG;
    fields[index] = element.GetInt32();
  }
  const ULONG minimum = static_cast<ULONG>(fields[0]);
  const ULONG maximum = static_cast<ULONG>(fields[1]);
  const LONG step = fields[2];
  if ((step < 0 && step != DoublingStep) || minimum > maximum) return E_INVALIDARG;
  // Doubling stores a step of 0: only a fixed-step list compares its step.
  const bool sameStep = step == DoublingStep ? !m_fixedStep : m_fixedStep && step == m_step;
  if (minimum == m_minimum && maximum == m_maximum && sameStep) return 1;
  SizeList list{minimum, maximum, step != DoublingStep, step != DoublingStep ? static_cast<ULONG>(step) : 0u};
  const ULONGLONG count = CountPositions(list);
  // A list that never reaches its maximum, or whose positions 32 bits cannot number.
  if (count == 0 || count > UINT32_MAX) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  // Read with the old members, before they are replaced below.
  const ULONG keep = GetBufferSizeAtIndex(m_position);
  // A single position is shown in doubling mode, as a one-item combo box.
  if (count == 1) {
    list.fixedStep = false;
    list.step = 0;
  }
  m_minimum = list.minimum;
  m_maximum = list.maximum;
  m_fixedStep = list.fixedStep;
  m_step = static_cast<LONG>(list.step);
  // The count must be stored before GetIndexOfBufferSize, which takes the last position from
  // m_positionCount. Example: with size 128 kept and a new list of 100 to 1000 in steps of 50, the
  // position is (28 + 49) / 50 = 1, size 150.
  SetPositionCount(static_cast<ULONG>(count));
  m_notify = false;
  SetPosition(GetIndexOfBufferSize(keep));
  m_notify = true;
  return 0;
}

QVRESULT LBufferSizePanel::SetBufferSize(ULONG size) {
  const ULONG position = GetIndexOfBufferSize(size);
  // Any size that maps to the current position returns 1 without touching the controls, such as a
  // size above the maximum while the last position is shown.
  if (position == m_position) return 1;
  const RCPtr<LControl> keepAlive(this);
  m_notify = false;
  SetPosition(position);
  m_notify = true;
  return 0;
}

QVRESULT LBufferSizePanel::SetPositionCount(ULONG count) {
  const RCPtr<LControl> keepAlive(this);
  // A count of 0 is raised to 1, so the position arithmetic always has a last position.
  m_positionCount = std::max<ULONG>(count, 1);
  ApplyLayout();
  if (m_slider) {
    // Example: 6 positions give a page step of 1/6 and a value range of 0 to 5.
    m_slider->SetPageStep(1.0 / m_positionCount);
    // Also in doubling mode, where the slider is hidden: its value follows every position, and
    // a range of an earlier list would clamp it and drag the position back.
    m_slider->SetValueRange(0.0, static_cast<double>(m_positionCount - 1), 0);
  }
  // The combo items are rebuilt only in doubling mode; a fixed-step list leaves them as they were.
  if (m_fixedStep || !m_comboBox) return 0;
  // Doubling gives at most 33 positions.
  m_comboBox->SetItemCount(m_positionCount);
  for (ULONG index = 0; index < m_positionCount; ++index) {
    m_comboBox->SetItemText(index, Decimal(GetBufferSizeAtIndex(index)));
  }
  return 0;
}

QVRESULT LBufferSizePanel::SetPosition(ULONG position) {
  const RCPtr<LControl> keepAlive(this);
  // The round trip through the size clamps the position. In a 6-position list, position 10 gives
  // the maximum, which maps back to position 5.
  m_position = GetIndexOfBufferSize(GetBufferSizeAtIndex(position));
  const ULONG shown = m_position;
  if (m_slider) m_slider->SetNormalizedValue(m_slider->ValueToNormalized(shown));
  if (m_valueLabel) m_valueLabel->SetText(Decimal(GetBufferSizeAtIndex(shown)));
  // The combo selection is left alone while the user drags the slider.
  if (m_comboBox && !(m_slider && m_slider->IsDragging())) m_comboBox->SetSelectedIndex(static_cast<LONG>(shown));
  return 0;
}

QVRESULT LBufferSizePanel::PostBufferSizeChange(LONG size) {
  // The size travels boxed in an LHolder<long>.
  const RCPtr<LHolder<long>> holder(new LHolder<long>());
  holder->GetValue() = size;
  return Emit(NID_BUFFER_SIZE_CHANGE, holder);
}

NHRESULT LBufferSizePanel::OnComboSelectionChange(const NotificationDistributorRCPtr& distributor,
                                                  const ConstNotificationRCPtr&) {
  // Only the bound combo box counts; a notification from any other distributor is ignored.
  if (!m_comboBox || distributor.Get() != static_cast<LNotificationDistributor*>(m_comboBox.Get())) return 1;
  const LONG index = m_comboBox->GetSelectedIndex();
  // A cleared selection, or an item the skin gave before the sizes came, names no size.
  if (index < 0 || static_cast<ULONG>(index) >= m_positionCount) return 1;
  const RCPtr<LControl> keepAlive(this);
  SetPosition(static_cast<ULONG>(index));
  // The announced size comes from the index, which the check above has confirmed lies within the
  // list.
  if (m_notify) PostBufferSizeChange(static_cast<LONG>(GetBufferSizeAtIndex(static_cast<ULONG>(index))));
  return 1;
}

NHRESULT LBufferSizePanel::OnButtonAutoRepeat(const NotificationDistributorRCPtr& distributor,
                                              const ConstNotificationRCPtr&) {
  // The buttons step only in fixed-step mode, where they are shown; this handler announces nothing
  // itself.
  if (!m_fixedStep) return 1;
  const RCPtr<LControl> keepAlive(this);
  const auto* sender = distributor.Get();
  if (m_increment && sender == static_cast<LNotificationDistributor*>(m_increment.Get())) {
    // The bound keeps the position from wrapping. SetPosition clamps a step past the last position
    // back to the last.
    if (m_position < UINT32_MAX) SetPosition(m_position + 1);
  } else if (m_decrement && sender == static_cast<LNotificationDistributor*>(m_decrement.Get())) {
    if (m_position != 0) SetPosition(m_position - 1);
  }
  return 1;
}

NHRESULT LBufferSizePanel::OnSliderValueChange(const NotificationDistributorRCPtr& distributor,
                                               const ConstNotificationRCPtr& notification) {
  const auto* value = notification ? notification->GetParameterAs<LValueParam>() : nullptr;
  if (!m_slider || value == nullptr || distributor.Get() != static_cast<LNotificationDistributor*>(m_slider.Get())) {
    return 1;
  }
  const RCPtr<LControl> keepAlive(this);
  // Rounds half away from zero, then clamps: a value of 2.5 gives position 3, and anything above
  // the range gives the last position.
  const double rounded = std::clamp(RoundHalfAway(value->ValueInRange), 0.0, static_cast<double>(m_positionCount - 1));
  const ULONG position = static_cast<ULONG>(rounded);
  SetPosition(position);
  // A change during a drag only moves the controls; a change arriving while the slider is not
  // being dragged is announced.
  if (!m_slider->IsDragging() && m_notify) PostBufferSizeChange(static_cast<LONG>(GetBufferSizeAtIndex(position)));
  return 1;
}

}  // namespace Qv
