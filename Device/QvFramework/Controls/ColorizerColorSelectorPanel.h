// The designer's colour picker: one colour shown three ways and kept in step, a combo box of 141
// named colours each with its swatch ("comboBoxColor"), eight hexadecimal ARGB digits ("textBox"
// in "hexPanel"), and four value fields 0 to 255 ("numericUpDownR", "G", "B", "A" in "rgbPanel").
// A user's change of one shows the colour in all and sends "NID_VALUE_CHANGE"; SetColor sends
// nothing. A colour no row has clears the combo's selection and text and shows its swatch on the
// closed combo.
//
// The 141 swatches and their named colorizers are made once and shared by every panel that
// lives; the last panel to go empties the list, so the next one builds it again.
//
// Every child is required: without one (or with one of another class) Initialize answers E_FAIL,
// the panel stays silent and GetColor and SetColor answer E_FAIL.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Application/Color.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LCheckedComboBox;
class LNumericUpDown;
class LTextBox;

class LColorizerColorSelectorPanel : public LPanel {
 public:
  using ColorSelectorHandlers = LNotificationHandler<LColorizerColorSelectorPanel>;

  // What the hexadecimal text box lets the user type, and how much.
  static constexpr WCHAR HexDigits[] = u"0123456789ABCDEF";
  static constexpr LONG HexDigitCount = 8;

  LColorizerColorSelectorPanel(const RCPtr<LControl>& parent, const String& name);
  // The last panel that took the shared colour list empties it.
  ~LColorizerColorSelectorPanel() override;

  // Through the panel's handler table once initialised, then the panel level.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The panel's (a failure returned at once); then the combo gets the shared rows and swatches
  // (built first while the list is empty), the text box its filter and length, the fields their
  // range (alpha 255), and the fields' colour is shown everywhere. 0; E_FAIL when a child is
  // missing or a swatch cannot be made.
  QVRESULT Initialize() override;

  // The colour of the four fields, each value truncated toward zero. 0; E_FAIL before a successful
  // Initialize (nothing written).
  QVRESULT GetColor(RGBAColor& color) const;
  // Shows the colour in the fields (clamped), as text and, once the combo has a size, as the first
  // row of an equal named colorizer, or a swatch of its own on the closed combo. Sends nothing.
  // 0; E_FAIL before a successful Initialize.
  QVRESULT SetColor(const RGBAColor& color);

  // The children's handler: the colour of the changed child shown everywhere, then announced. 1.
  NHRESULT OnChildChangeNotification(const NotificationDistributorRCPtr& distributor,
                                     const ConstNotificationRCPtr& notification);

 private:
  // Binds the children and fills the combo; false when a child is missing. Raises what making the
  // swatches raises.
  bool BindAndFill();
  // The colour the user picked in the combo: the row's, with the alpha field's alpha unless that is 0.
  RGBAColor PickedRowColor(LONG row) const;
  bool IsReady() const { return m_ready; }

  RCPtr<ColorSelectorHandlers> m_handlers;
  RCPtr<LCheckedComboBox> m_combo;
  RCPtr<LTextBox> m_hexText;
  RCPtr<LControl> m_hexPanel;
  RCPtr<LControl> m_rgbPanel;
  RCPtr<LNumericUpDown> m_red;
  RCPtr<LNumericUpDown> m_green;
  RCPtr<LNumericUpDown> m_blue;
  RCPtr<LNumericUpDown> m_alpha;
  // Set while SetColor fills the children; the handler does nothing then.
  bool m_updating = false;
  // The panel counts among the shared list's users.
  bool m_sharesColorList = false;
  // Every child bound: the operations may use them.
  bool m_ready = false;
};

}  // namespace Qv
