// The designer's editor of one placement record of one axis: a position (template with
// "comboBoxPositionToControl"), or a size or size limit ("comboBoxSizeToControl"; the last SetSize
// or SetSizeLimit decides which). The reference combo box lists the fixed references, then for a
// child control its siblings; the absolute value is edited in whole numbers. A size that refers to
// a sibling opens the optional group "sizeToSibTypePanel", whose radio buttons say which measure
// of the sibling is used. The owner loads a record with a Set operation, hears "NID_VALUE_CHANGE"
// on each change the user makes (none while it loads) and reads it back with the Get operation.
//
// A missing child (other than the optional group) makes Initialize answer E_FAIL; the panel then
// stays silent and its operations answer E_FAIL.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/LayoutDescriptor.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"

namespace Qv {

class LButton;
class LComboBox;
class LNumericUpDown;

class LSizeOrPositionPanel : public LPanel {
 public:
  using SizeOrPositionHandlers = LNotificationHandler<LSizeOrPositionPanel>;
  using Names = StringArrayT<WCHAR, char>;

  // Modes; Unset until Initialize chose one.
  static constexpr LONG Unset = -1;
  static constexpr LONG PositionMode = 0;
  static constexpr LONG SizeMode = 1;
  static constexpr LONG SizeLimitMode = 2;

  LSizeOrPositionPanel(const RCPtr<LControl>& parent, const String& name);
  ~LSizeOrPositionPanel() override;

  // Through the panel's handler table once initialised, then the panel level.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The panel's (a failure returned at once); then the mode from the template, the children bound
  // with their ranges, places and steps, "toSibLayout" pressed. 0; E_FAIL when a child is missing.
  QVRESULT Initialize() override;

  // Shows a position among the references of a child (its siblings listed) or of a top-level
  // control. Values out of range load at the nearer bound; a sibling not listed shows the first
  // entry. Sends nothing. E_FAIL unless a position panel; else 0.
  QVRESULT SetPosition(const LayoutPosition& position, const Names& siblings, bool topLevel);
  // The kind at most 2 (-1 without selection), the name for kind 2, the absolute offset rounded
  // half away from zero. E_FAIL unless a position panel; else 0.
  QVRESULT GetPosition(LayoutPosition& position) const;
  // The same for a size; the panel edits sizes from now on. E_FAIL on a position panel.
  QVRESULT SetSize(const LayoutSize& size, const Names& siblings, bool topLevel);
  // Kinds 3 to 5 by the pressed measure button. E_FAIL unless editing a size.
  QVRESULT GetSize(LayoutSize& size) const;
  // The same for a size limit ("SELF" or "Children"); the panel edits limits from now on. E_FAIL on
  // a position panel.
  QVRESULT SetSizeLimit(const LayoutSizeLimit& limit);
  QVRESULT GetSizeLimit(LayoutSizeLimit& limit) const;

  LONG GetMode() const { return m_mode; }

  // The children's handler: opens or closes the sibling group of a size and announces the change,
  // unless the panel is loading or a measure button was released. 1.
  NHRESULT OnChildChangeNotification(const NotificationDistributorRCPtr& distributor,
                                     const ConstNotificationRCPtr& notification);

 private:
  // Binds and registers the children; false when a required one is missing.
  bool BindAndRegister(SizeOrPositionHandlers& handlers);
  // The reference entries: the fixed ones, then the siblings.
  void FillReferences(std::initializer_list<const WCHAR*> fixed, const Names* siblings);
  // The last entry of exactly that name; the first entry when none has it.
  void SelectReference(const String& name);
  // The absolute and relative fields show the record's values.
  void ShowValues(double absolute, float relative);
  void ReadValues(double& absolute, float& relative) const;
  // Opens (or closes) the sibling group along y.
  void ShowSiblingMeasures(bool open);
  bool IsReady() const { return m_ready; }

  RCPtr<SizeOrPositionHandlers> m_handlers;
  LONG m_mode = Unset;
  RCPtr<LComboBox> m_reference;
  RCPtr<LNumericUpDown> m_absolute;
  RCPtr<LNumericUpDown> m_relative;
  RCPtr<LButton> m_docked;
  RCPtr<LNumericUpDown> m_anchor;
  // Set while a Set operation loads the children; the handler does nothing then.
  bool m_updating = false;
  LONG m_fixedCount = 0;
  RCPtr<LPanel> m_siblingMeasures;
  RCPtr<LButton> m_toSibLayout;
  RCPtr<LButton> m_toSibWidth;
  RCPtr<LButton> m_toSibHeight;
  // Every required child bound: the operations may use them.
  bool m_ready = false;
};

}  // namespace Qv
