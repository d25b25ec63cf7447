/*
 * Draws a line through the graph's point controls and makes those points from a stored template. A
 * "pointTemplate" child becomes the template at Initialize, or in CreateChild when no control is
 * given. AddPoint creates each point from a clone of the template that keeps the point's own
 * layout, then appends it to m_points. DrawOverlay joins the anchors of consecutive points, using
 * one anchor offset shared by the whole process. Each change in a child's placement is announced,
 * and the whole graph repaints.
 */
#include "Device/QvFramework/Controls/Values/Graph.h"

#include "Device/QvFramework/Notification/NotificationNames.h"

#include <algorithm>

namespace Qv {

namespace {

constexpr WCHAR PointTemplateName[] = u"pointTemplate";
// 2^23: beyond it a float holds no longer every whole number.
constexpr double AnchorLimit = 8388608.0;

// Where a point's line meets it, from its top-left corner; negative until the first graph that
// draws lines sets it. UI thread only.
PointT<double> g_anchorOffset{-1.0, -1.0};

// The anchor offset a template's stored layout gives: its anchors times its stored sizes.
PointT<double> AnchorOffsetOf(const ConstRCPtr<LControlDescriptor>& pointTemplate) {
  // Without a template or a layout the offset is (0,0).
  const LLayoutDescriptor* layout = pointTemplate ? pointTemplate->GetLayoutDescriptor().Get() : nullptr;
  if (layout == nullptr) return {0.0, 0.0};
  // For example, an x anchor of 0.5 on a width of 12 gives 6.
  return {layout->XPosition.Anchor * layout->XSize.AbsoluteOffset, layout->YPosition.Anchor * layout->YSize.AbsoluteOffset};
}

// The value is clamped before narrowing to float. For example, 1e10 becomes 8388608.
float ClampedCoordinate(double value) { return static_cast<float>(std::clamp(value, -AnchorLimit, AnchorLimit)); }

}  // namespace

LGraph::~LGraph() {
  if (m_graphHandlers) m_graphHandlers->DetachOwner();
}

void LGraph::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                 const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_graphHandlers) {
    // A local reference keeps the table alive through dispatch; a handled notification skips
    // LControl.
    const RCPtr<GraphHandlers> table = m_graphHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LControl::ReceiveNotification(distributor, notification);
}

QVRESULT LGraph::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  if (m_graphHandlers) m_graphHandlers->UnregisterForNotification(distributor.Get(), name);
  return LControl::UnregisterForNotification(distributor, name);
}

QVRESULT LGraph::OnChildPlacementChanged(LControl* child) {
  const RCPtr<LControl> keepAlive(this);
  Emit(NID_GRAPH_POINT_MOVED, RCPtr<LControl>(child));
  const PointT<double> size = GetSize();
  return Invalidate({0.0, 0.0, size.x, size.y}, GetClipToParent());
}

QVRESULT LGraph::DrawOverlay(const RCPtr<LRenderer>& renderer) {
  if (!m_drawLines || m_points.GetCount() < 2) return 0;
  // Computed only while the offset is still negative. The first result, even (0,0), stays for
  // every graph, whatever their own templates.
  if (g_anchorOffset.x < 0) g_anchorOffset = AnchorOffsetOf(m_pointTemplate);
  const RectD client = GetClientRect(-1);
  // The client rect's origin is added to each point's position, so anchors are in the graph's
  // coordinates.
  const PointT<double> origin{client.x, client.y};
  // Each line starts where the last one ended, so n points draw n-1 lines.
  PointT<float> from = AnchorOf(*m_points.GetAt(0), origin);
  for (ULONG index = 1; index < m_points.GetCount(); ++index) {
    const PointT<float> to = AnchorOf(*m_points.GetAt(index), origin);
    renderer->DrawLine(from, to, m_lineColor, m_lineWidth);
    from = to;
  }
  return 0;
}

PointT<float> LGraph::AnchorOf(const LControl& point, PointT<double> clientOrigin) const {
  const PointT<double> position = point.GetPosition();
  return {ClampedCoordinate(position.x + clientOrigin.x + g_anchorOffset.x),
          ClampedCoordinate(position.y + clientOrigin.y + g_anchorOffset.y)};
}

QVRESULT LGraph::Initialize() {
  // The base's result is returned even on failure; the table and the template are set up either
  // way.
  const QVRESULT result = LControl::Initialize();
  m_graphHandlers = RCPtr<GraphHandlers>(new GraphHandlers(this));
  if (const RCPtr<LControl> pointTemplate = GetChild(PointTemplateName)) {
    m_pointTemplate = pointTemplate->GetDescriptor();
    // The child is destroyed once its descriptor is kept, so the template never shows as a point.
    pointTemplate->Destroy();
  }
  return result;
}

QVRESULT LGraph::CreateChild(const RCPtr<LControl>& control, const ConstRCPtr<LControlDescriptor>& descriptor) {
  if (!control) {
    // Only the template descriptor may come without a control.
    if (!descriptor || descriptor->GetName() != PointTemplateName) return E_FAIL;
    m_pointTemplate = descriptor;
    return 0;
  }
  // A control with its own descriptor is created normally, with no template involved.
  if (descriptor) return LControl::CreateChild(control, descriptor);
  // Nothing to give the control its looks from.
  if (!m_pointTemplate) return E_FAIL;
  // Named as the control, which keeps its name whatever its descriptor's.
  const RCPtr<LControlDescriptor> copy = m_pointTemplate->Clone(control->GetName());
  const ConstRCPtr<LLayoutDescriptor>& own = control->GetLayout();
  const ConstRCPtr<LLayoutDescriptor>& copied = copy->GetLayoutDescriptor();
  // The control's layout replaces the template's only when the two differ, and it goes in as a
  // fresh copy.
  if (own && (!copied || !copied->Equals(*own))) copy->SetLayoutDescriptor(ConstRCPtr<LLayoutDescriptor>(new LLayoutDescriptor(*own)));
  return LControl::CreateChild(control, copy);
}

QVRESULT LGraph::AddPoint(const RCPtr<LControl>& point) {
  if (!point) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  const QVRESULT result = CreateChild(point, nullptr);
  if (result < 0) return result;
  // The point is appended only after CreateChild succeeds.
  m_points.AddItem(point);
  // The whole graph repaints so that the new line segment appears.
  InvalidateAll();
  return result;
}

void LGraph::SetDrawLines(bool drawLines) {
  // An unchanged value skips the repaint; the same holds for the colour and width setters below.
  if (m_drawLines == drawLines) return;
  m_drawLines = drawLines;
  InvalidateAll();
}

void LGraph::SetLineColor(const RGBAColor& color) {
  if (m_lineColor == color) return;
  m_lineColor = color;
  InvalidateAll();
}

void LGraph::SetLineWidth(float width) {
  if (m_lineWidth == width) return;
  m_lineWidth = width;
  InvalidateAll();
}

}  // namespace Qv
