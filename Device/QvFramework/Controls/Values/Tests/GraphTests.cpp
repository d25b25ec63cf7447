/*
 * Tests that the graph makes each added control a point with the point template's looks but the
 * control's own placement and name. They also check that it draws a line between the anchors of
 * consecutive points, that it announces and repaints when a child moves, what it refuses, and that
 * it lets go of everything once destroyed. Make builds the graph from a hand-assembled descriptor
 * whose one look insets the client area by 4. NewPoint makes loose controls to add as points.
 * DrawnLines redraws the whole window and returns the argument text of each DrawLine call the
 * recording renderer saw.
 */
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Values/Graph.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QvGraphTests {
namespace {

using namespace Qv::Testing;
using Graph = Qv::RCPtr<Built<Qv::LGraph>>;

constexpr ULONG GraphColor = 0xFF203040;
constexpr ULONG PointColor = 0xFFC08020;

// A look filled with the colour whose client area lies 4 in from each side.
Qv::RCPtr<Qv::LLookDescriptor> InsetLook(ULONG color) {
  // A colorizer that fills with the single given colour.
  const Qv::RCPtr<Qv::LColorizer> colorizer =
      Qv::LColorizer::Create(Qv::RGBAColor(color), Qv::LColorizer::Color, Qv::RGBAColor(), 0, 0, 0, 0);
  const Qv::RCPtr<Qv::LVisualPartDescriptor> part = Qv::LVisualPartDescriptor::GetOrCreate(colorizer, 4, 4, 0, 1.0f, {});
  // Docked to all four sides with offsets of 4, 4, -4 and -4, the part sits 4 pixels inside each
  // edge of the control.
  const Qv::DockingSpec inset{Qv::DockingSpec::Left | Qv::DockingSpec::Top | Qv::DockingSpec::Right |
                                  Qv::DockingSpec::Bottom,
                              4, 4, -4, -4, false, 0, false, 0};
  return Qv::LLookDescriptor::Create(
      Qv::LLookDescriptorBase::GetOrCreate(Qv::LDockedPart::Create(part, inset), nullptr, nullptr));
}

// Every point template here has its anchors at the middle of its 10 x 10, so that every graph
// agrees with the anchor offset the first one to draw fixes for the process: (5, 5).
LayoutEdit TemplateLayout() {
  return [](Qv::LLayoutDescriptor& layout) {
    At(0, 0, 10, 10)(layout);
    // Anchors at 0.5 on a 10 x 10 control put the anchor offset at (5, 5).
    layout.XPosition.Anchor = 0.5f;
    layout.YPosition.Anchor = 0.5f;
  };
}

class GraphTest : public ::testing::Test {
 protected:
  // A graph at (10, 10) of 200 x 100 with the inset look, and the children named: a "pointTemplate"
  // in PointColor, any other child a plain one at (150, 10).
  Graph Make(std::initializer_list<const char16_t*> children) {
    const Graph graph(new Built<Qv::LGraph>(window_.top, u"graph"));
    // The descriptor is built here so that the graph's only look is the inset one, which puts its
    // client area's origin at (4, 4).
    const Qv::RCPtr<Qv::LControlDescriptor> descriptor(new Qv::LControlDescriptor(u"TestControl", u"graph", u"Owner", u"Default"));
    const Qv::RCPtr<Qv::LLayoutDescriptor> layout(new Qv::LLayoutDescriptor());
    At(10, 10, 200, 100)(*layout);
    descriptor->SetLayoutDescriptor(layout);
    const Qv::RCPtr<Qv::LSkinDescriptor> skin = Qv::LSkinDescriptor::Create(u"Default", u"TestControl", u"", u"", u"");
    const Qv::RCPtr<Qv::LookList> looks(new Qv::LookList());
    looks->AddItem(InsetLook(GraphColor));
    skin->SetLookList(looks);
    descriptor->SetSkin(skin);
    graph->ApplyDescriptor(descriptor);
    for (const char16_t* name : children) {
      // Only the exact name "pointTemplate" gets the template layout and colour.
      const bool isTemplate = std::u16string(name) == u"pointTemplate";
      Build<Qv::LControl>(graph, name, {isTemplate ? TemplateLayout() : At(150, 10, 20, 20),
                                        {isTemplate ? PointColor : 0xFF00FF00}, {}, {}, {}})
          ->Finish();
    }
    graph->Finish();
    return graph;
  }
  // A control with its own placement at (x, y), 10 x 10, and a look of its own, outside any tree.
  static Qv::RCPtr<Qv::LControl> NewPoint(const char16_t* name, double x, double y) {
    const Qv::RCPtr<Qv::LControl> point(new Qv::LControl(nullptr, name));
    DescribeWithLooks(point, At(x, y, 10, 10), {0xFF0000FF});
    return point;
  }
  // Draws the whole window: the arguments of each line drawn.
  std::vector<std::string> DrawnLines() {
    // Invalidating the full 300 x 300 makes every control draw. Clearing the calls first leaves
    // only this draw's calls to inspect.
    window_.window->InvalidateRect({0, 0, 300, 300});
    window_.recording->ClearCalls();
    window_.window->DrawDirtyRegion();
    std::vector<std::string> lines;
    for (const Qv::LRecordingRenderer::Call& call : window_.recording->GetCalls()) {
      if (call.name == "DrawLine") lines.push_back(call.arguments);
    }
    return lines;
  }

  ControlWindow window_;
};

TEST_F(GraphTest, ALineJoinsTheAnchorsOfEachPointAndTheNextInCurveOrder) {
  const Graph graph = Make({u"pointTemplate"});
  ASSERT_EQ(graph->AddPoint(NewPoint(u"first", 0, 0)), 0);
  ASSERT_EQ(graph->AddPoint(NewPoint(u"second", 100, 50)), 0);
  // The client area's origin (4, 4) and the anchor offset (5, 5); opaque black, 1 wide.
  EXPECT_EQ(DrawnLines(), (std::vector<std::string>{"9 9 109 59 ff000000 1"}));

  ASSERT_EQ(graph->AddPoint(NewPoint(u"third", 20, 80)), 0);
  graph->SetLineColor(Qv::RGBAColor(0xFFFF0000u));
  graph->SetLineWidth(2.5f);
  // The third point (20, 80) becomes (29, 89) and joins on after the second, drawn in the new
  // colour and width.
  EXPECT_EQ(DrawnLines(), (std::vector<std::string>{"9 9 109 59 ffff0000 2.5", "109 59 29 89 ffff0000 2.5"}));
  graph->Destroy();
}

TEST_F(GraphTest, NothingIsDrawnWithFewerThanTwoPointsOrWithLinesOff) {
  struct Case {
    int points;
    bool drawLines;
    size_t lines;
  };
  const Case cases[] = {{0, true, 0}, {1, true, 0}, {2, false, 0}, {2, true, 1}};
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.points << " points, lines " << (test.drawLines ? "on" : "off"));
    const Graph graph = Make({u"pointTemplate"});
    for (int index = 0; index < test.points; ++index) {
      // The names come out as point0, point1 and so on, so no two points clash.
      const std::u16string name = u"point" + std::u16string(1, char16_t(u'0' + index));
      ASSERT_EQ(graph->AddPoint(NewPoint(name.c_str(), 20.0 * index, 10)), 0);
    }
    graph->SetDrawLines(test.drawLines);
    EXPECT_EQ(DrawnLines().size(), test.lines);
    graph->Destroy();
  }
}

TEST_F(GraphTest, APointTakesTheTemplatesLooksAndKeepsItsPlacementAndName) {
  const Graph graph = Make({u"pointTemplate"});
  // Once finished, the graph keeps the template as a descriptor and not as a child control.
  EXPECT_FALSE(graph->GetChild(u"pointTemplate")) << "the template does not stay a child";
  ASSERT_TRUE(graph->GetPointTemplate());
  EXPECT_EQ(graph->GetPointTemplate()->GetName(), u"pointTemplate");
  const Qv::RCPtr<Qv::LControl> point = NewPoint(u"first", 30, 40);
  ASSERT_EQ(graph->AddPoint(point), 0);
  EXPECT_EQ(graph->GetChild(u"first"), point);
  EXPECT_EQ(point->GetPosition(), (Qv::PointT<double>{30, 40}));
  EXPECT_EQ(point->GetLayout()->XPosition.Anchor, 0.0f) << "its own layout, not the template's";
  ASSERT_EQ(point->GetLookCount(), 1u);
  // The pixel in the middle shows the template's PointColor, not the point's own blue look.
  EXPECT_EQ(point->GetLookPixelAt({5, 5}, 0), PointColor);
  ASSERT_EQ(graph->GetPoints().GetCount(), 1u);
  graph->Destroy();
}

TEST_F(GraphTest, AMovedChildNotifiesWithItselfAndRepaintsTheWholeGraph) {
  // The "label" child is a plain control at (150, 10), used to show that any child's move is
  // announced, not only a point's.
  const Graph graph = Make({u"pointTemplate", u"label"});
  const Qv::RCPtr<Qv::LControl> point = NewPoint(u"first", 0, 0);
  ASSERT_EQ(graph->AddPoint(point), 0);
  const Qv::RCPtr<Recorder> recorder(new Recorder());
  recorder->RegisterForNotification(graph, Qv::NID_GRAPH_POINT_MOVED);
  std::vector<const Qv::LControl*> moved;
  recorder->action = [&](const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& notification) {
    moved.push_back(notification->GetParameterAs<Qv::LControl>());
  };
  for (const Qv::RCPtr<Qv::LControl>& child : {point, graph->GetChild(u"label")}) {
    SCOPED_TRACE(child->GetName().ToNarrow().GetCString());
    moved.clear();
    window_.window->ClearDirtyRegion();
    Qv::LayoutPosition position;
    Qv::LayoutSize size;
    child->GetPlacement(0, position, size);
    // Moves the child by 7 through its first placement.
    position.AbsoluteOffset += 7;
    child->SetPlacement(0, position, size);
    EXPECT_EQ(moved, (std::vector<const Qv::LControl*>{child.Get()}));
    Qv::RectListRegion::Rect dirty;
    // The dirty region must cover the graph's whole rectangle, 10 .. 210 by 10 .. 110 in the
    // window, not just the moved child.
    ASSERT_TRUE(window_.window->GetDirtyRegion().GetBounds(dirty));
    EXPECT_LE(dirty.left, 10);
    EXPECT_LE(dirty.top, 10);
    EXPECT_GE(dirty.right, 210);
    EXPECT_GE(dirty.bottom, 110);
  }
  recorder->UnregisterForAllNotifications();
  graph->Destroy();
}

TEST_F(GraphTest, AnchorsBeyondTheSinglePrecisionWholeRangeAreDrawnAtItsEnds) {
  const Graph graph = Make({u"pointTemplate"});
  ASSERT_EQ(graph->AddPoint(NewPoint(u"left", -9e6, 0)), 0);
  // Traced: the left x is -9e6 + 9 and its y is 0 + 9 = 9. The right x is 9e6 + 9 and its y is
  // 1e12 + 9. Each value beyond ±8388608 is drawn at that end.
  ASSERT_EQ(graph->AddPoint(NewPoint(u"right", 9e6, 1e12)), 0);
  const std::vector<std::string> lines = DrawnLines();
  ASSERT_EQ(lines.size(), 1u);
  // 8388608, printed in six digits.
  EXPECT_EQ(lines[0], "-8.38861e+06 9 8.38861e+06 8.38861e+06 ff000000 1");
  graph->Destroy();
}

// With a null control, a descriptor of any other name and a null descriptor both fail. A
// descriptor named pointTemplate becomes the template without making a control.
TEST_F(GraphTest, CreateChildTakesAPointTemplateDescriptorAndRefusesAnyOtherNewOne) {
  const Graph graph = Make({});
  EXPECT_FALSE(graph->GetPointTemplate());
  const Qv::RCPtr<Qv::LControlDescriptor> other(new Qv::LControlDescriptor(u"TestControl", u"other", u"Owner", u"Default"));
  EXPECT_EQ(graph->CreateChild(nullptr, other), E_FAIL);
  EXPECT_EQ(graph->CreateChild(nullptr, nullptr), E_FAIL);
  EXPECT_FALSE(graph->GetChild(u"other"));
  const Qv::RCPtr<Qv::LControlDescriptor> pointTemplate(
      new Qv::LControlDescriptor(u"TestControl", u"pointTemplate", u"Owner", u"Default"));
  EXPECT_EQ(graph->CreateChild(nullptr, pointTemplate), 0);
  EXPECT_EQ(graph->GetPointTemplate(), pointTemplate);
  EXPECT_FALSE(graph->GetChild(u"pointTemplate")) << "no control is made for it";
  graph->Destroy();
}

// Without a template, the control is refused both ways. It gets no parent, keeps its descriptor
// and adds no point, and a null control gives E_INVALIDARG instead.
TEST_F(GraphTest, WithoutTemplateAControlWithoutDescriptorIsRefused) {
  const Graph graph = Make({});
  const Qv::RCPtr<Qv::LControl> point = NewPoint(u"first", 0, 0);
  const Qv::ConstRCPtr<Qv::LControlDescriptor> own = point->GetDescriptor();
  EXPECT_EQ(graph->CreateChild(point, nullptr), E_FAIL);
  EXPECT_EQ(graph->AddPoint(point), E_FAIL);
  EXPECT_FALSE(graph->GetChild(u"first"));
  EXPECT_FALSE(point->GetParent());
  EXPECT_EQ(point->GetDescriptor(), own) << "the control keeps its own descriptor";
  EXPECT_EQ(graph->GetPoints().GetCount(), 0u);
  EXPECT_EQ(graph->AddPoint(nullptr), E_INVALIDARG);
  graph->Destroy();
}

TEST_F(GraphTest, TheGraphAndItsPointsGoWithTheLastOutsideReference) {
  // The count of live controls before the graph is built. It must be the same after the graph and
  // its two points are gone.
  const LONG before = Qv::LControl::GetLiveCount();
  {
    Graph graph = Make({u"pointTemplate"});
    ASSERT_EQ(graph->AddPoint(NewPoint(u"first", 0, 0)), 0);
    ASSERT_EQ(graph->AddPoint(NewPoint(u"second", 10, 10)), 0);
    graph->Destroy();
    // The window lets go of the layouts it had queued for the graph.
    window_.Idle();
  }
  EXPECT_EQ(Qv::LControl::GetLiveCount(), before);
}

}  // namespace
}  // namespace QvGraphTests
