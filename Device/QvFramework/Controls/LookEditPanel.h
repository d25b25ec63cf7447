// The designer's editor of one look of a control skin: its client area definition (the client
// visual part and its four insets), its non-client list and its text descriptor (placement,
// alignment, colour and font). In base mode it edits the registered look itself; in override
// mode one control's overrides on top of it, each part behind its own switch, the look's parts
// shown where none is overridden. Every edit rebuilds the edited parts as registered model
// objects and posts "NID_VALUE_CHANGE"; the copy button posts "NID_COPY_TEXT_DESCRIPTOR_REQ".
//
// Children the template lacks are left alone: an override switch missing in base mode counts as
// on, other missing switches as off, missing value controls as 0.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/ColorizerColorSelectorPanel.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/FontSelectionPanel.h"
#include "Device/QvFramework/Controls/NonClientListEditPanel.h"
#include "Device/QvFramework/Controls/PartEditPanel.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"

namespace Qv {

class LLookEditPanel : public LPanel {
 public:
  using Handlers = LNotificationHandler<LLookEditPanel>;

  LLookEditPanel(const RCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}
  ~LLookEditPanel() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The panel's; then the children, the label of the client part, the value ranges and the
  // handlers. The panel's negative result as it is; E_FAIL for an exception on the way; else 0.
  QVRESULT Initialize() override;

  // Shows the look (null: an empty one) in base or override mode; the font is the control skin's,
  // the context of the font selection. Posts nothing, whatever the children send. 0.
  QVRESULT SetLook(const ConstRCPtr<LLookDescriptor>& look, bool overrideMode,
                   const ConstRCPtr<LFontDescriptor>& skinFont);
  // Base mode: a new entry on the registered look of the edited parts (null without client
  // part). 0; E_INVALIDARG in override mode, the out reference untouched.
  QVRESULT GetLookDescriptor(RCPtr<LLookDescriptor>& look) const;
  // Override mode: the entry's three overrides become the edited parts whose switches are on
  // (the list as its panel gives it). 0; E_INVALIDARG for null or in base mode, nothing changed.
  QVRESULT ApplyOverrides(const RCPtr<LLookDescriptor>& look) const;

  // A value of a child changed: the edited parts rebuilt and "NID_VALUE_CHANGE" posted; nothing
  // while SetLook fills the children. 1.
  NHRESULT OnValueChange(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // An override or text switch changed: sections opened, closed, shown and hidden to match; the
  // text switches rebuild as OnValueChange does. 1.
  NHRESULT OnOverrideButtonChange(const NotificationDistributorRCPtr& distributor,
                                  const ConstNotificationRCPtr& notification);
  // Posts "NID_COPY_TEXT_DESCRIPTOR_REQ". 0.
  NHRESULT OnCopyToAllOtherLooks(const NotificationDistributorRCPtr& distributor,
                                 const ConstNotificationRCPtr& notification);

 private:
  // The placement of one text edge: its panel with the absolute offset and the relative position.
  struct TextEdge {
    RCPtr<LPanel> panel;
    RCPtr<LNumericUpDown> absolute;
    RCPtr<LNumericUpDown> relative;
  };
  enum Edge { TopEdge, LeftEdge, BottomEdge, RightEdge, EdgeCount };
  enum Inset { LeftInset, TopInset, RightInset, BottomInset, InsetCount };

  void FindChildren();
  void SetRanges();
  void RegisterHandlers();
  // The text children from the descriptor, or the defaults without one.
  void ShowText(const ConstRCPtr<LLookTextDescriptor>& text, const ConstRCPtr<LFontDescriptor>& skinFont);
  // A new text descriptor from the text children.
  ConstRCPtr<LLookTextDescriptor> BuildText() const;
  // An override switch: on when missing in base mode.
  bool IsOverridden(const RCPtr<LButton>& overrideSwitch) const;

  RCPtr<Handlers> m_handlers;
  ConstRCPtr<LDockedPart> m_clientPart;
  ConstRCPtr<LNonClientList> m_nonClientList;
  ConstRCPtr<LLookTextDescriptor> m_text;
  bool m_overrideMode = false;

  RCPtr<LControl> m_clientAreaPanel;
  RCPtr<LControl> m_clientPositionPanel;
  RCPtr<LPartEditPanel> m_partPanel;
  RCPtr<LControl> m_clientHeader;
  RCPtr<LButton> m_overrideClientButton;
  RCPtr<LNumericUpDown> m_insets[InsetCount];
  RCPtr<LNonClientListEditPanel> m_listPanel;
  RCPtr<LButton> m_overrideTextButton;
  RCPtr<LButton> m_textEnabledButton;
  RCPtr<LButton> m_copyButton;
  RCPtr<LControl> m_textPanel;
  RCPtr<LPanel> m_textHeader;
  RCPtr<LPanel> m_textEditPanel;
  RCPtr<LColorizerColorSelectorPanel> m_colorPanel;
  RCPtr<LFontSelectionPanel> m_fontPanel;
  TextEdge m_edges[EdgeCount];
  RCPtr<LNumericUpDown> m_horizontalAlignment;
  RCPtr<LNumericUpDown> m_verticalAlignment;

  bool m_updating = false;
};

}  // namespace Qv
