// The panel that shows the driver's preferred buffer size and lets the user step through the
// sizes the device allows. The device describes them as [minimum, maximum, step]: a fixed step
// added from the minimum up, or (step -1) doubling from the minimum up, the last size held at the
// maximum. The panel numbers them as positions 0 .. n - 1 and shows them as a combo box of every
// size (doubling) or a square-law slider with "-" and "+" buttons and a value label (fixed step).
//
// The user's choice is announced as "NID_BUFFER_SIZE_CHANGE" with a LHolder<long> holding the
// size; what the device reports moves the panel without an announcement.
//
// Lists come from the device: sizes and positions are computed in closed form in 64 bits, and a
// list that would never reach its maximum (a fixed step of 0, a doubling minimum of 0) or that
// has more positions than 32 bits count is refused.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Text/Label.h"
#include "Device/QvFramework/Controls/Values/Slider.h"
#include "Device/QvFramework/Utilities/Storage/VariantEx.h"

namespace Qv {

class LBufferSizePanel : public LPanel {
 public:
  using BufferSizeHandlers = LNotificationHandler<LBufferSizePanel>;

  LBufferSizePanel(const RCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}
  ~LBufferSizePanel() override;

  // Through the panel's own handler table first (once initialised), then the panel level.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The panel's; then binds the seven children (a missing one stops the binding: the later stay
  // unbound and nothing is registered) and resets to one position of size 0 in doubling mode.
  // The panel's failure, or 0 once every child was bound.
  QVRESULT Initialize() override;
  // Shows the layout of the present mode. 0.
  QVRESULT BindChildren() override;

  // [minimum, maximum, step] as 32-bit integers, step -1 for doubling. E_INVALIDARG for another
  // shape, a negative step other than -1, a minimum above the maximum (unsigned), a fixed step of
  // 0 or a doubling minimum of 0 below the maximum, and more positions than 32 bits count:
  // nothing changes then. 1 for the list already held. Otherwise 0: the size shown before stays
  // chosen where the new list has it, else the next one above, unannounced.
  virtual QVRESULT SetBufferSizeList(const VariantEx& value);
  // Shows the position of the size, unannounced: 1 when it is the current one, else 0.
  virtual QVRESULT SetBufferSize(ULONG size);

  // The size at the position; past the last, the maximum.
  ULONG GetBufferSizeAtIndex(ULONG position) const;
  // The first position whose size is at least the size: 0 below the minimum, the last above the
  // maximum.
  ULONG GetIndexOfBufferSize(ULONG size) const;
  ULONG GetPositionCount() const { return m_positionCount; }
  ULONG GetPosition() const { return m_position; }
  bool IsFixedStep() const { return m_fixedStep; }

 private:
  // Layout, combo items or slider range for n positions. 0.
  QVRESULT SetPositionCount(ULONG count);
  // Moves the slider, the label and the combo box to the position (past the last: the last). 0.
  QVRESULT SetPosition(ULONG position);
  // Shows the controls of the present mode and hides the others.
  void ApplyLayout();
  // Emits "NID_BUFFER_SIZE_CHANGE" with the size: the delivery's result.
  QVRESULT PostBufferSizeChange(LONG size);
  // Binds the children in order; raises the null-pointer error at the first missing one.
  void BindRequiredChildren();

  NHRESULT OnComboSelectionChange(const NotificationDistributorRCPtr& distributor,
                                  const ConstNotificationRCPtr& notification);
  NHRESULT OnButtonAutoRepeat(const NotificationDistributorRCPtr& distributor,
                              const ConstNotificationRCPtr& notification);
  NHRESULT OnSliderValueChange(const NotificationDistributorRCPtr& distributor,
                               const ConstNotificationRCPtr& notification);

  RCPtr<BufferSizeHandlers> m_handlers;
  ULONG m_position = 0;
  bool m_fixedStep = false;
  LONG m_step = 0;
  ULONG m_minimum = 0;
  ULONG m_maximum = 0;
  ULONG m_positionCount = 1;
  RCPtr<LComboBox> m_comboBox;
  RCPtr<LSlider> m_slider;
  RCPtr<LButton> m_increment;
  RCPtr<LButton> m_decrement;
  RCPtr<LLabel> m_valueLabel;
  RCPtr<LLabel> m_fixedStepCaption;
  RCPtr<LLabel> m_doublingCaption;
  bool m_notify = true;
};

}  // namespace Qv
