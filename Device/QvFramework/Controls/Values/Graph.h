// The graph of a curve: its points are controls under it, in curve order, and it draws a straight
// line from the anchor of each point to that of the next over its children. Every change of a
// child's placement (a point dragged as its own drag settings allow, or any other child moved)
// goes out as "NID_GRAPH_POINT_MOVED" with the child, and the graph repaints.
//
// Points. The skin's "pointTemplate" child is taken as the template of the points' looks and does
// not stay. AddPoint makes a control a point: CreateChild without descriptor gives it the
// template's class, looks and children under the graph while it keeps its own placement, and the
// point is appended to the curve.
//
// The anchor offset, the distance from a point's top-left corner to where its line meets it, is
// shared by every graph of the process: the first graph that draws lines fixes it from its
// template.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Application/Color.h"
#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

class LGraph : public LControl {
 public:
  using GraphHandlers = LNotificationHandler<LGraph>;

  using LControl::LControl;
  ~LGraph() override;

  // Through the graph's own handler table once it is created, then the control's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // Emits "NID_GRAPH_POINT_MOVED" with the child, then invalidates the whole graph: that result.
  // Unlike the base, the graph does not lay itself out again.
  QVRESULT OnChildPlacementChanged(LControl* child) override;
  // The lines between the points, in the line colour and width, with two points or more while
  // lines are drawn. 0.
  QVRESULT DrawOverlay(const RCPtr<LRenderer>& renderer) override;
  // The control's result; the handler table, and the "pointTemplate" child's descriptor taken as
  // the template, the child destroyed.
  QVRESULT Initialize() override;
  // Without control, a descriptor named "pointTemplate" becomes the template (0, nothing made)
  // and any other is refused (E_FAIL). A control with a descriptor: the base's. A control without
  // descriptor takes a copy of the template holding the control's own layout: the base's result
  // with it; E_FAIL without template.
  QVRESULT CreateChild(const RCPtr<LControl>& control, const ConstRCPtr<LControlDescriptor>& descriptor) override;

  // Makes the control the curve's next point (CreateChild without descriptor). E_INVALIDARG for
  // null; a failure of CreateChild leaves the curve as it was. Else CreateChild's result.
  QVRESULT AddPoint(const RCPtr<LControl>& point);
  const RCPtrArray<LControl, 1, 0>& GetPoints() const { return m_points; }
  const ConstRCPtr<LControlDescriptor>& GetPointTemplate() const { return m_pointTemplate; }

  // The lines' settings; a change repaints the graph.
  void SetDrawLines(bool drawLines);
  void SetLineColor(const RGBAColor& color);
  void SetLineWidth(float width);

 private:
  // The point's anchor in the graph's coordinates, each coordinate within the range of whole
  // single-precision values.
  PointT<float> AnchorOf(const LControl& point, PointT<double> clientOrigin) const;

  RCPtr<GraphHandlers> m_graphHandlers;
  ConstRCPtr<LControlDescriptor> m_pointTemplate;
  RCPtrArray<LControl, 1, 0> m_points;
  bool m_drawLines = true;
  RGBAColor m_lineColor{0xFF000000u};
  float m_lineWidth = 1.0f;
};

}  // namespace Qv
