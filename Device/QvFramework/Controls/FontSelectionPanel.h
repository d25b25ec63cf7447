// The designer's font page: one font descriptor shown field by field (family, style, size with its
// relative flag, the two text overflows), each field overridden by its button or inherited from
// the parent's font ("buttonFromParent") or the application's ("buttonFromApp"). The owner loads a
// descriptor with SetFontDescriptor, hears "NID_VALUE_CHANGE" from the panel on each change the
// user makes (none while it loads) and reads the edited font back with GetFontDescriptor.
//
// Every child the panel binds is required: without one (or with one of another class) Initialize
// answers E_FAIL, the panel stays silent and the Set and Get operations answer E_FAIL.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"

namespace Qv {

class LButton;
class LComboBox;
class LNumericUpDown;

class LFontSelectionPanel : public LPanel {
 public:
  using FontSelectionHandlers = LNotificationHandler<LFontSelectionPanel>;

  // The range, places and step of the size field.
  static constexpr double MinimumSize = -10.0;
  static constexpr double MaximumSize = 96.0;
  static constexpr LONG SizeDecimalPlaces = 2;
  static constexpr double SizeStep = 0.5;

  LFontSelectionPanel(const RCPtr<LControl>& parent, const String& name);
  ~LFontSelectionPanel() override;

  // Through the panel's handler table once initialised, then the panel level.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The panel's (a failure returned at once); then binds the children, fills the lists (installed
  // families, 16 styles, overflows), sets the size field's range, places and step and, under the
  // application editor ("dialogAppSkinEditor"), the override buttons' texts. 0; E_FAIL when a
  // child is missing or of another class.
  QVRESULT Initialize() override;

  // Shows the font (not null), inheriting from the parent's font (may be null; held until the
  // next call) when the flag is set, else from the application's (may be null: the values it gave
  // last are kept). A size above 0 counts as overridden; values outside a list select nothing,
  // sizes are clamped into the field's range. Sends nothing. 0; E_INVALIDARG for a null font,
  // E_FAIL before a successful Initialize.
  QVRESULT SetFontDescriptor(const ConstRCPtr<LFontDescriptor>& font, const ConstRCPtr<LFontDescriptor>& appFont,
                             const RCPtr<LFontDescriptor>& parentFont, bool inheritsFromParent);
  // A new descriptor holding the overridden fields (the others unset) and the inherits-from-parent
  // flag. 0; E_FAIL before a successful Initialize (nothing written).
  QVRESULT GetFontDescriptor(RCPtr<LFontDescriptor>& font, bool& inheritsFromParent) const;

  // The families of the table that are installed, in table order: 0; E_FAIL when none is.
  static QVRESULT GetFontFamilyNames(Array<String>& names);
  // Appends the overflow names of axis 0 ("Clip", "Expand", "Wrap") or 1 ("Clip", "Expand"); the
  // index of a name is its overflow value. E_FAIL for another axis, nothing appended.
  static QVRESULT GetTextOverflowNames(LONG axis, Array<String>& names);

  // The children's handler: follows an override or source button, then announces the change
  // unless the panel is loading. 1.
  NHRESULT OnChildChangeNotification(const NotificationDistributorRCPtr& distributor,
                                     const ConstNotificationRCPtr& notification);

 private:
  // What the panel inherits from one source.
  struct InheritedFont {
    String family;
    float size = 0.0f;
    LONG style = -1;
    LONG xOverflow = -1;
    LONG yOverflow = -1;
  };

  // Binds and registers every child; false when one is missing.
  bool BindAndRegister(FontSelectionHandlers& handlers);
  // The source inherited values come from now: the parent's while "buttonFromParent" is pressed.
  const InheritedFont& InheritedSource() const;
  // The entry of exactly that text selected, or none; the shown text stays when none matches.
  void SelectFamily(const String& family);
  void ShowSize(double size);
  bool IsReady() const { return m_ready; }

  RCPtr<FontSelectionHandlers> m_handlers;
  RCPtr<LButton> m_overrideName;
  RCPtr<LButton> m_overrideStyle;
  RCPtr<LButton> m_overrideSize;
  RCPtr<LButton> m_fromParent;
  RCPtr<LButton> m_fromApp;
  RCPtr<LButton> m_isRelative;
  RCPtr<LComboBox> m_family;
  RCPtr<LComboBox> m_style;
  RCPtr<LNumericUpDown> m_size;
  InheritedFont m_appFont;
  InheritedFont m_parentFontRecord;
  // Set while the panel loads its children; it announces nothing then.
  bool m_updating = false;
  RCPtr<LButton> m_overrideXOverflow;
  RCPtr<LButton> m_overrideYOverflow;
  RCPtr<LComboBox> m_xOverflow;
  RCPtr<LComboBox> m_yOverflow;
  RCPtr<LFontDescriptor> m_parentFont;
  // Every child bound: the operations may use them.
  bool m_ready = false;
};

}  // namespace Qv
