/*
 * Tests placement end to end through ComputeBounds. TestFrame stands for a parent with a 200 x 100
 * client area and named siblings, and TestContent answers the size-limit questions from fixed
 * fields and records what it was asked. Most tests build a fresh descriptor per case, edit the x
 * records and compare x and width through CheckAxisCases, so each expectation follows PlaceAxis,
 * the minimum passes, the maximum passes and snapping in turn. The last tests feed arbitrary
 * numbers into the records and require finite, non-negative bounds.
 */
#include "Device/QvFramework/ControlBase/Layout/Placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::LayoutPosition;
using Qv::LayoutReference;
using Qv::LayoutSize;
using Qv::LayoutSpan;
using Qv::LLayoutDescriptor;
using Qv::RectT;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();

// A parent whose client area is 200 x 100 at (4, 6) inside it, with named siblings.
class TestFrame final : public Qv::ILayoutFrame {
 public:
  // The client area sits at (4, 6) inside the parent, so the parent's span starts at minus that
  // offset and is 4 and 6 longer on each side. A Parent reference at relative 0 therefore lands at
  // -4.
  LayoutSpan GetParentSpan(LONG axis) const override { return axis == 1 ? LayoutSpan{-6, 112} : LayoutSpan{-4, 208}; }
  LayoutSpan GetClientSpan(LONG axis) const override { return {0, axis == 1 ? 100.0 : 200.0}; }
  double GetScrollOffset(LONG axis) const override { return scroll[axis == 1 ? 1 : 0]; }
  // Returns the first entry whose name matches. An unknown name leaves out untouched and returns
  // false, which NamedSpan turns into a point at 0 of length 0.
  bool FindReference(const String& name, LayoutReference& out) const override {
    for (const auto& [referenceName, reference] : references) {
      if (name == String(referenceName.c_str())) {
        out = reference;
        return true;
      }
    }
    return false;
  }

  double scroll[2] = {0, 0};
  std::vector<std::pair<std::u16string, LayoutReference>> references;
};

// Answers the passes from fixed values and keeps what they were asked.
class TestContent final : public Qv::ILayoutContent {
 public:
  // Records the maximum it receives and returns the larger of the minimum and textWidth, so with a
  // textWidth of 0 the minimum comes back unchanged.
  double FitTextWidth(double minimum, double maximum, const RectT<double>&) override {
    askedMaximum = maximum;
    return minimum > textWidth ? minimum : textWidth;
  }
  // Records the width it is measured at, which shows what the earlier passes left the bounds as.
  double FitTextHeight(double minimum, const RectT<double>& bounds) override {
    askedWidth = bounds.width;
    return minimum > textHeight ? minimum : textHeight;
  }
  // Only Children has an extent; any other name gives 0, and LimitTarget then leaves the size
  // alone.
  double GetLimitExtent(const String& name, LONG axis) override {
    return name == String(u"Children") ? extent[axis == 1 ? 1 : 0] : 0.0;
  }

  double textWidth = 0;
  double textHeight = 0;
  double extent[2] = {0, 0};
  double askedMaximum = -1;
  double askedWidth = -1;
};

// Sets only the x absolute offsets. Cases that change nothing else come out at exactly those
// offsets, measured from the client span's start at 0.
void Place(LLayoutDescriptor& layout, double x, double width) {
  layout.XPosition.AbsoluteOffset = x;
  layout.XSize.AbsoluteOffset = width;
}

void ExpectAxis(const RectT<double>& bounds, double x, double width) {
  EXPECT_EQ(bounds.x, x);
  EXPECT_EQ(bounds.width, width);
}

struct AxisCase {
  const char* name;
  std::function<void(LLayoutDescriptor&)> edit;
  double scale;
  double x;
  double width;
};

// Each case starts from a fresh descriptor, so no edit leaks into the next case. It runs the whole
// ComputeBounds pipeline, limits and snapping included, but compares only x and width.
void CheckAxisCases(const std::vector<AxisCase>& cases, const TestFrame& frame, Qv::ILayoutContent* content) {
  for (const AxisCase& c : cases) {
    SCOPED_TRACE(c.name);
    LLayoutDescriptor layout;
    c.edit(layout);
    ExpectAxis(Qv::ComputeBounds(layout, frame, c.scale, content), c.x, c.width);
  }
}

TEST(PlacementTest, PlacesAlongTheClientByKindAnchorAndScale) {
  // At scale 1.5 both offsets scale, to 24 and 96. With anchor 1 at relative 1 the point is
  // round(1 * 200) = 200 and the near edge is 200 - 50 = 150; anchor 0.5 gives 100 - 25 = 75. At
  // -10.5 the two edges round to -11 and -6, so the width stays 5.
  const std::vector<AxisCase> cases = {
      {"absolute 16, self 64", [](LLayoutDescriptor& l) { Place(l, 16, 64); }, 1.0, 16, 64},
      {"the same at scale 1.5", [](LLayoutDescriptor& l) { Place(l, 16, 64); }, 1.5, 24, 96},
      {"anchor 1 at the client's far edge",
       [](LLayoutDescriptor& l) {
         Place(l, 0, 50);
         l.XPosition.Anchor = 1;
         l.XPosition.RelativeOffset = 1;
       },
       1.0, 150, 50},
      {"anchor 0.5 at the centre",
       [](LLayoutDescriptor& l) {
         Place(l, 0, 50);
         l.XPosition.Anchor = 0.5f;
         l.XPosition.RelativeOffset = 0.5f;
       },
       1.0, 75, 50},
      {"the parent's span starts before the client",
       [](LLayoutDescriptor& l) {
         Place(l, 0, 10);
         l.XPosition.ReferenceKind = LayoutPosition::Parent;
       },
       1.0, -4, 10},
      {"self with a negative size is 0", [](LLayoutDescriptor& l) { Place(l, 5, -20); }, 1.0, 5, 0},
      {"an edge at 10.5 rounds to 11", [](LLayoutDescriptor& l) { Place(l, 10.5, 5); }, 1.0, 11, 5},
      {"an edge at -10.5 rounds to -11", [](LLayoutDescriptor& l) { Place(l, -10.5, 5); }, 1.0, -11, 5},
  };
  CheckAxisCases(cases, TestFrame(), nullptr);
}

TEST(PlacementTest, SizesToAFarEdgeByTheAnchor) {
  // The position is 10 when the relative offset is 0, otherwise the client's far edge at 200. The
  // size aims at 200 + far.
  const auto toClient = [](float anchor, float positionRelative, double far) {
    return [=](LLayoutDescriptor& l) {
      Place(l, positionRelative == 0 ? 10 : 0, 0);
      l.XPosition.Anchor = anchor;
      l.XPosition.RelativeOffset = positionRelative;
      l.XSize.Kind = LayoutSize::Client;
      l.XSize.RelativeOffset = 1;
      l.XSize.AbsoluteOffset = far;
    };
  };
  // For anchor 0.5, d = 190 times 1 / (1 - 0.5) gives 380, and the near edge is 10 - 190 = -180.
  // For anchor 1 with far -30, the point is 200 and d = -30 times 1 / -1 gives 30, so the near
  // edge is 170. A positive d with anchor 1, or a negative d with anchor 0, has no finite factor
  // and gives 0.
  const std::vector<AxisCase> cases = {
      {"anchor 0 from 10: the rest of the client", toClient(0, 0, 0), 1.0, 10, 190},
      {"anchor 1 with the far edge after the point: 0", toClient(1, 0, 0), 1.0, 10, 0},
      {"anchor 1 with the far edge 30 before the point", toClient(1, 1, -30), 1.0, 170, 30},
      {"anchor 0 with the far edge before the point: 0", toClient(0, 1, -30), 1.0, 200, 0},
      {"anchor 0.5 doubles the distance", toClient(0.5f, 0, 0), 1.0, -180, 380},
  };
  CheckAxisCases(cases, TestFrame(), nullptr);
}

TEST(PlacementTest, NamedReferencesFollowTheSiblingAndMissNothing) {
  TestFrame frame;
  // dockedY is set and dockedX is not, so only spans taken along y are moved back by the scroll
  // offset of 30.
  frame.references.push_back({u"label", {{20, 30, 60, 12}, false, true}});
  frame.scroll[1] = 30;
  // After the sibling's far edge: 20 + round(60) + 5 = 85. NamedWidth gives 0.5 * 60 + 4 = 34.
  // NamedSpan measures from the point 0 to 20 + 60, so 80 with anchor 0.
  const std::vector<AxisCase> cases = {
      {"after the sibling's far edge",
       [](LLayoutDescriptor& l) {
         Place(l, 5, 10);
         l.XPosition.ReferenceKind = LayoutPosition::Named;
         l.XPosition.ReferenceName = u"label";
         l.XPosition.RelativeOffset = 1;
       },
       1.0, 85, 10},
      {"a name that matches nothing is a point at 0",
       [](LLayoutDescriptor& l) {
         Place(l, 5, 10);
         l.XPosition.ReferenceKind = LayoutPosition::Named;
         l.XPosition.ReferenceName = u"nobody";
         l.XPosition.RelativeOffset = 1;
       },
       1.0, 5, 10},
      {"half the sibling's width",
       [](LLayoutDescriptor& l) {
         Place(l, 0, 4);
         l.XSize.Kind = LayoutSize::NamedWidth;
         l.XSize.ReferenceName = u"label";
         l.XSize.RelativeOffset = 0.5f;
       },
       1.0, 0, 34},
      {"the sibling's height along x",
       [](LLayoutDescriptor& l) {
         Place(l, 0, 0);
         l.XSize.Kind = LayoutSize::NamedHeight;
         l.XSize.ReferenceName = u"label";
         l.XSize.RelativeOffset = 1;
       },
       1.0, 0, 12},
      {"a missing width reference leaves the absolute size",
       [](LLayoutDescriptor& l) {
         Place(l, 0, 9);
         l.XSize.Kind = LayoutSize::NamedWidth;
         l.XSize.ReferenceName = u"nobody";
         l.XSize.RelativeOffset = 1;
       },
       1.0, 0, 9},
      {"to the sibling's far edge",
       [](LLayoutDescriptor& l) {
         Place(l, 0, 0);
         l.XSize.Kind = LayoutSize::NamedSpan;
         l.XSize.ReferenceName = u"label";
         l.XSize.RelativeOffset = 1;
       },
       1.0, 0, 80},
  };
  CheckAxisCases(cases, frame, nullptr);

  // The sibling is docked along y: its span is taken back by the parent's scroll offset.
  LLayoutDescriptor below;
  below.YPosition.ReferenceKind = LayoutPosition::Named;
  below.YPosition.ReferenceName = u"label";
  below.YPosition.RelativeOffset = 1;
  below.YSize.AbsoluteOffset = 5;
  // The sibling's y span becomes 30 - 30 = 0, length 12, so relative 1 puts the near edge at 12.
  // The below control itself is not docked, so no scroll offset is added back.
  EXPECT_EQ(Qv::ComputeBounds(below, frame, 1.0, nullptr).y, 12);
}

TEST(PlacementTest, ADockedControlKeepsItsPlaceWhileTheParentScrolls) {
  TestFrame frame;
  frame.scroll[1] = 30;
  LLayoutDescriptor layout;
  layout.YPosition.AbsoluteOffset = 10;
  EXPECT_EQ(Qv::ComputeBounds(layout, frame, 1.0, nullptr).y, 10);
  // Once docked, the scroll offset of 30 is added to the placed near edge, giving 40.
  layout.YPosition.Docked = true;
  EXPECT_EQ(Qv::ComputeBounds(layout, frame, 1.0, nullptr).y, 40);
}

TEST(PlacementTest, SizeLimitsHoldTheSize) {
  TestContent none;
  TestContent children;
  children.extent[0] = 120;
  // For the centred maximum, near edge -250 and width 500 become width 300, and the near edge
  // moves by -round(0.5 * -200) = +100, to -150. With content present, FitTextWidth is asked as
  // well, but it hands the minimum back.
  const std::vector<AxisCase> cases = {
      {"a maximum of 0 is no limit", [](LLayoutDescriptor& l) { Place(l, 0, 500); }, 1.0, 0, 500},
      {"a negative maximum is no limit",
       [](LLayoutDescriptor& l) {
         Place(l, 0, 500);
         l.XMaximum.AbsoluteOffset = -10;
       },
       1.0, 0, 500},
      {"a maximum of 300 centred",
       [](LLayoutDescriptor& l) {
         Place(l, 0, 500);
         l.XPosition.Anchor = 0.5f;
         l.XMaximum.AbsoluteOffset = 300;
       },
       1.0, -150, 300},
      {"a minimum of 100 on 80 centred moves the near edge by -10",
       [](LLayoutDescriptor& l) {
         Place(l, 0, 80);
         l.XPosition.Anchor = 0.5f;
         l.XMinimum.AbsoluteOffset = 100;
       },
       1.0, -50, 100},
      {"the minimum is scaled",
       [](LLayoutDescriptor& l) {
         Place(l, 0, 10);
         l.XMinimum.AbsoluteOffset = 20;
       },
       2.0, 0, 40},
  };
  CheckAxisCases(cases, TestFrame(), &none);
}

TEST(PlacementTest, ReferencedLimitsFollowTheChildren) {
  const auto children = [](bool minimum, float anchor, double width) {
    return [=](LLayoutDescriptor& l) {
      Place(l, 100, width);
      l.XPosition.Anchor = anchor;
      Qv::LayoutSizeLimit& limit = minimum ? l.XMinimum : l.XMaximum;
      limit.Referenced = true;
      limit.ReferenceName = u"Children";
      limit.RelativeOffset = 1;
    };
  };
  TestContent content;
  content.extent[0] = 120;
  // With extent 120 and anchor a, the target is 120 + a * size + near edge - a * 120. For anchor
  // 0.5 from near edge 60, the target is 160 and the far edge 140, so the near edge moves by
  // round(0.5 * 20 / 0.5) = 20 to 40, and the width becomes 160 - 40 = 120. For anchor 1 the
  // target equals the far edge 100, so nothing moves.
  const std::vector<AxisCase> cases = {
      {"a minimum grows to the extent", children(true, 0, 80), 1.0, 100, 120},
      {"a centred minimum grows both ways", children(true, 0.5f, 80), 1.0, 40, 120},
      {"anchor 1 cannot grow towards the far edge", children(true, 1, 80), 1.0, 20, 80},
      {"a minimum below the size leaves it", children(true, 0, 150), 1.0, 100, 150},
      {"a maximum brings the far edge back", children(false, 0, 150), 1.0, 100, 120},
      {"a maximum above the size leaves it", children(false, 0, 80), 1.0, 100, 80},
  };
  CheckAxisCases(cases, TestFrame(), &content);

  TestContent childless;
  // An extent of 0 fails the extent > 0 test in LimitTarget, so the pass returns early.
  CheckAxisCases({{"\"Children\" without children leaves the size", children(true, 0, 80), 1.0, 100, 80}},
                 TestFrame(), &childless);
}

TEST(PlacementTest, TextFitsWithinTheMaximum) {
  TestContent content;
  content.textWidth = 140;
  content.textHeight = 55;
  LLayoutDescriptor layout;
  Place(layout, 0, 100);
  layout.XMaximum.AbsoluteOffset = 60;
  layout.YSize.AbsoluteOffset = 20;
  const RectT<double> bounds = Qv::ComputeBounds(layout, TestFrame(), 2.0, &content);
  // XMaximum 60 at scale 2 is 120, which is passed to the text as its maximum. The text's 140 does
  // not raise the width of 200.
  EXPECT_EQ(content.askedMaximum, 120);
  // The width the text asked for, then held by the maximum; the height measured at the width
  // the minimum pass left.
  EXPECT_EQ(bounds.width, 120);
  // Both minimum passes run before either maximum pass, so the height is measured at 200, not at
  // the capped 120.
  EXPECT_EQ(content.askedWidth, 200);
  EXPECT_EQ(bounds.height, 55);

  layout.XMaximum.Referenced = true;
  Qv::ComputeBounds(layout, TestFrame(), 1.0, &content);
  // A referenced maximum makes TextMaximum return 0.
  EXPECT_EQ(content.askedMaximum, 0) << "a referenced maximum does not cap the text";
}

TEST(PlacementTest, AWindowIsPlacedOnTheScreenAndAtThePointer) {
  // The window stands at (300, 200) on a 1920 x 1080 screen; its client area is 640 x 480.
  const Qv::WindowLayoutFrame frame({-300, -200, 1920, 1080}, {640, 480}, {25, 35});
  LLayoutDescriptor layout;
  layout.XPosition.ReferenceKind = LayoutPosition::Parent;
  layout.XPosition.Anchor = 0.5f;
  layout.XPosition.RelativeOffset = 0.5f;
  layout.XSize.AbsoluteOffset = 100;
  layout.YPosition.ReferenceKind = LayoutPosition::Named;
  layout.YPosition.ReferenceName = u"anything";
  layout.YSize.Kind = LayoutSize::Client;
  layout.YSize.RelativeOffset = 1;
  layout.YSize.AbsoluteOffset = 0;
  const RectT<double> bounds = Qv::ComputeBounds(layout, frame, 1.0, nullptr);
  EXPECT_EQ(bounds.x, 610);
  EXPECT_EQ(bounds.width, 100);
  EXPECT_EQ(bounds.y, 35);
  EXPECT_EQ(bounds.height, 445);
}

// Records from skin files may hold any number: nothing converts out of range (the sanitizers
// watch), nothing infinite or NaN comes out, and NaN gives 0.
TEST(PlacementTest, AnyNumberInARecordGivesFiniteBounds) {
  const double values[] = {NaN, Infinity, -Infinity, 1e300, -1e300, 9007199254740993.0, 1e-45};
  const std::function<void(LLayoutDescriptor&, double)> fields[] = {
      [](LLayoutDescriptor& l, double v) { l.XPosition.Anchor = static_cast<float>(v); },
      [](LLayoutDescriptor& l, double v) { l.XPosition.RelativeOffset = static_cast<float>(v); },
      [](LLayoutDescriptor& l, double v) { l.XPosition.AbsoluteOffset = v; },
      [](LLayoutDescriptor& l, double v) { l.XSize.AbsoluteOffset = v; },
      [](LLayoutDescriptor& l, double v) { l.XSize.RelativeOffset = static_cast<float>(v); },
      [](LLayoutDescriptor& l, double v) { l.XMinimum.AbsoluteOffset = v; },
      [](LLayoutDescriptor& l, double v) { l.XMaximum.AbsoluteOffset = v; },
      [](LLayoutDescriptor& l, double v) { l.XMinimum.RelativeOffset = static_cast<float>(v); },
  };
  const LONG sizeKinds[] = {LayoutSize::Self, LayoutSize::Client, LayoutSize::NamedSpan};
  TestFrame frame;
  // Docked along x, so a named span along x goes through the scroll-offset subtraction.
  frame.references.push_back({u"label", {{20, 30, 60, 12}, true, false}});
  TestContent content;
  content.extent[0] = 50;
  for (LONG kind : sizeKinds) {
    for (size_t field = 0; field < std::size(fields); ++field) {
      for (double value : values) {
        SCOPED_TRACE(testing::Message() << "size kind " << kind << ", field " << field << ", value " << value);
        LLayoutDescriptor layout;
        layout.XSize.Kind = kind;
        layout.XSize.ReferenceName = u"label";
        // Only for field 7 is the minimum referenced, so its relative offset is read by
        // LimitTarget against extent 50. Every other run uses the absolute minimum.
        layout.XMinimum.Referenced = field == 7;
        layout.XMinimum.ReferenceName = u"Children";
        fields[field](layout, value);
        const RectT<double> bounds = Qv::ComputeBounds(layout, frame, 1.0, &content);
        EXPECT_TRUE(std::isfinite(bounds.x));
        EXPECT_TRUE(std::isfinite(bounds.width));
        EXPECT_GE(bounds.width, 0);
      }
    }
  }

  LLayoutDescriptor nans;
  nans.XPosition.AbsoluteOffset = NaN;
  nans.XSize.AbsoluteOffset = NaN;
  // Scale NaN makes every absolute offset NaN. The point becomes NaN, NonNegative turns the NaN
  // size into 0, and RoundToPixel turns both edges into 0.
  ExpectAxis(Qv::ComputeBounds(nans, frame, NaN, nullptr), 0, 0);
}

TEST(PlacementTest, FarEdgeFactorsAreFormedOnlyForTheirAnchors) {
  // The anchors at which 1 / (1 - a) or 1 / (-a) would not be finite, and NaN.
  const float anchors[] = {1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), -0.5f, 1.5f};
  const double farEdges[] = {150.0, -150.0};
  for (float anchor : anchors) {
    for (double far : farEdges) {
      SCOPED_TRACE(testing::Message() << "anchor " << anchor << ", far edge " << far);
      LLayoutDescriptor layout;
      layout.XPosition.Anchor = anchor;
      layout.XSize.Kind = LayoutSize::Client;
      layout.XSize.AbsoluteOffset = far;
      const RectT<double> bounds = Qv::ComputeBounds(layout, TestFrame(), 1.0, nullptr);
      // With relative 0 the point is 0 and d equals far. A positive d needs 0 <= a < 1 and a
      // negative d needs 0 < a <= 1. Of these anchors only 0 and 1 qualify, giving 150 / 1 and
      // -150 / -1; NaN fails every comparison.
      const bool grows = far > 0 ? anchor == 0.0f : anchor == 1.0f;
      EXPECT_EQ(bounds.width, grows ? 150 : 0);
    }
  }
}

}  // namespace
}  // namespace QvTests
