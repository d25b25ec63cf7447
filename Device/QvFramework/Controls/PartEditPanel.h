// The designer's editor of one visual part: its name, whether it draws a region of an image file
// and which, its size and resize type, its colorizer and alpha modulation (the embedded
// colorizer edit panel) and an alpha-mask section that only opens and closes.
//
// The panel never changes a registered descriptor, except to rename one: every edit asks the
// skin model for the registered descriptor the fields describe (equal content, one object),
// shows its name and emits "NID_VALUE_CHANGE"; the host (the look edit panel, the non-client list
// edit panel) then reads it with GetPartDescriptor. While the panel fills its own fields it
// neither rebuilds the part nor emits; the region fields' handlers are suspended while the panel
// fits them to an image (CAutoNotificationDisabler).
//
// Images come from the skin's image list: a missing, unreadable, empty or oversized picture has
// no size, and the region fields then take the ranges of a part without image.
//
// Children come from the template "Framework.PartPanel"; a missing one leaves its part of the
// panel out. UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/ImageFileArea.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/ColorizerEditPanel.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/RenameMenu.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"
#include "Device/QvFramework/ObjectBase/Pair.h"

namespace Qv {

class LPartEditPanel : public LPanel {
 public:
  using PartHandlers = LNotificationHandler<LPartEditPanel>;

  // The largest size and offset a part without image takes.
  static constexpr LONG MaxExtent = 9999;

  LPartEditPanel(const RCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}
  ~LPartEditPanel() override;

  // Through the class's handler table first (once initialised), then the panel level.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  // Removes the entry from the class's table, then the panel level's.
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The panel's (a negative result returned), then the children, the fields' ranges, the image
  // list (its first item chosen) and the handlers. 0; E_FAIL when the wiring raises.
  QVRESULT Initialize() override;
  // The last outside holder lets go: the name box gives the panel up as its menu receiver, then the
  // control comes apart.
  QVRESULT CheckUnique() override;

  // Shows the part (null: the default part) without emitting: the region's ranges first (from its
  // own image, or 1 to 9999), then its values; the details closed. The part's mask is kept for
  // the parts the edits build. 0.
  QVRESULT SetPartDescriptor(const RCPtr<LVisualPartDescriptor>& part);
  // The registered descriptor the fields describe, its name shown in the name box: 0. E_FAIL, the
  // output empty, when the fields describe no part (an image part without image whose colorizer
  // is off).
  QVRESULT GetPartDescriptor(RCPtr<LVisualPartDescriptor>& part);
  // Collapsed: everything closes but the panel itself. Open: the header and the name row, and the
  // details as the expand button says. 0.
  QVRESULT SetCollapsed(bool collapsed);
  // Opens or closes the detail sections (the image and alpha-mask editors only while their buttons
  // are on) and folds the colorizer panel to match.
  void SetExpanded(bool expanded);
  // Fits the region fields to the chosen image, offsets first: offset X 0 to width - 1, offset Y
  // 0 to height - 1, then the width 1 to width - x, the height 1 to height - y; without image (or
  // without a picture for it) sizes 1 to 9999 and offsets 0 to 9999. Values clamped, handlers
  // suspended.
  void FitImageRegion();

  // 16 x 16, Tile, solid opaque black, alpha modulation 1, no image, no mask: what an empty part
  // shows.
  static RCPtr<LVisualPartDescriptor> GetDefaultPart();
  // The size of the picture at the path; false for no path, or a picture that cannot be loaded or
  // has no pixels.
  static bool GetPictureSize(const String& path, Pair<LONG, LONG>& size);

  const RCPtr<LColorizerEditPanel>& GetColorizerPanel() const { return m_colorizerPanel; }

 private:
  class SuspendedRegionHandlers;

  // "NID_VALUE_CHANGE" of the expand button: SetExpanded with its state. 1.
  NHRESULT OnExpandCollapse(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // Every field's change: the part rebuilt (or, from the name box, the named part shown) and an
  // emit, unless updating. 1.
  NHRESULT OnValueChange(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // "Rename Part..." of the name box's menu (nothing else of that name): the rename dialog, then the
  // registry's rename of the shown part and the names shown again. 0.
  NHRESULT OnRenameComponent(const NotificationDistributorRCPtr& distributor,
                             const ConstNotificationRCPtr& notification);

  // The path of the image chosen in the image box while the image button is on; else empty.
  String GetChosenImagePath() const;
  // Sets the region's ranges for a picture of the size (none: a part without image), then the
  // values, each clamped; the offsets first. The region fields' handlers suspended.
  void ShowRegion(const Pair<LONG, LONG>* pictureSize, LONG x, LONG y, LONG width, LONG height);
  // A new image chosen: offset 0, 0 and the whole picture; without a picture the ranges of a part
  // without image, the values kept.
  void ShowChosenImage();
  // The names of the named parts, the name selected (a "*" name shown as text, nothing selected).
  void ShowPartNames(const String& name);

  RCPtr<PartHandlers> m_handlers;
  RCPtr<LPanel> m_headerPanel;
  RCPtr<LPanel> m_nameRow;
  RCPtr<LButton> m_expandButton;
  RCPtr<LComboBox> m_nameBox;
  RCPtr<LPanel> m_editorArea;
  RCPtr<LPanel> m_alphaMaskHeader;
  RCPtr<LPanel> m_alphaMaskEditor;
  RCPtr<LButton> m_usesAlphaMaskButton;
  RCPtr<LColorizerEditPanel> m_colorizerPanel;
  RCPtr<LPanel> m_imageHeader;
  RCPtr<LPanel> m_imageEditor;
  RCPtr<LButton> m_usesImageButton;
  RCPtr<LNumericUpDown> m_offsetX;
  RCPtr<LNumericUpDown> m_offsetY;
  RCPtr<LPanel> m_sizePanel;
  RCPtr<LNumericUpDown> m_width;
  RCPtr<LNumericUpDown> m_height;
  RCPtr<LPanel> m_resizeTypePanel;
  RCPtr<LComboBox> m_resizeTypeBox;
  RCPtr<LComboBox> m_imageBox;
  // The mask of the part last shown: the panel has no mask fields, and a part it rebuilds keeps it.
  ImageFileSpec m_mask;
  // The shown part's picture when the image box does not list it (a folder it does not read).
  String m_unlistedImage;
  RenameMenu m_renameMenu;
  bool m_updating = false;
};

}  // namespace Qv
