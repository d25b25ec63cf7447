// The designer's editor of one placement record of one axis: a position, a size or a size limit.
// Least form: it keeps the record it is given in its mode and hands it back, and tells of a change
// the user made in any of its controls with "NID_VALUE_CHANGE" from its own distributor. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/LayoutDescriptor.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"

namespace Qv {

class LSizeOrPositionPanel : public LPanel {
 public:
  using PlacementHandlers = LNotificationHandler<LSizeOrPositionPanel>;
  using Names = StringArrayT<WCHAR, char>;
  static constexpr LONG PositionMode = 0;
  static constexpr LONG SizeMode = 1;
  static constexpr LONG SizeLimitMode = 2;

  using LPanel::LPanel;
  ~LSizeOrPositionPanel() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // LPanel's (a negative result is returned); the position mode with a "comboBoxPositionToControl"
  // child, else the size mode; then the handler table with the children's changes.
  QVRESULT Initialize() override;

  // E_FAIL, nothing kept, outside the position mode; else 0.
  QVRESULT SetPosition(const LayoutPosition& position, const Names& siblings, bool topLevel);
  QVRESULT GetPosition(LayoutPosition& position) const;
  // E_FAIL, nothing kept, in the position mode; else the mode becomes the size mode. 0.
  QVRESULT SetSize(const LayoutSize& size, const Names& siblings, bool topLevel);
  // E_FAIL unless in the size mode; 0.
  QVRESULT GetSize(LayoutSize& size) const;
  // E_FAIL, nothing kept, in the position mode; else the mode becomes the size-limit mode. 0.
  QVRESULT SetSizeLimit(const LayoutSizeLimit& limit);
  // E_FAIL unless in the size-limit mode; 0.
  QVRESULT GetSizeLimit(LayoutSizeLimit& limit) const;
  LONG GetMode() const { return m_mode; }
  const Names& GetSiblingNames() const { return m_siblings; }
  bool IsTopLevel() const { return m_topLevel; }

  // A child's change: "NID_VALUE_CHANGE" from the panel. 1.
  NHRESULT OnChildChangeNotification(const NotificationDistributorRCPtr& distributor,
                                     const ConstNotificationRCPtr& notification);

 private:
  RCPtr<PlacementHandlers> m_handlers;
  LONG m_mode = SizeMode;
  LayoutPosition m_position;
  LayoutSize m_size;
  LayoutSizeLimit m_limit;
  Names m_siblings;
  bool m_topLevel = false;
};

}  // namespace Qv
