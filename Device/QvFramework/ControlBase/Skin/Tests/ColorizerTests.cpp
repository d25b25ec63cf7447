/*
 * Tests of LColorizer, a registry that hands out one shared object per fill (a solid colour, or a
 * linear or radial gradient) that may carry a name. Fill bundles the arguments of Create and
 * CreateNamed so that cases can be written as values. Count reads the registry size, which tells
 * whether a request added an entry or answered an existing one. The tests cover text forms and
 * anonymous names, how names bind to fills, the order used by IsLessThan and FindUpperBound,
 * removal with the last holder and extreme float input. ColorizerSubject adapts the class to
 * InterningModel, which runs thousands of random requests and releases.
 */
#include "Device/QvFramework/ControlBase/Skin/Colorizer.h"
#include "Device/QvFramework/ControlBase/Skin/Tests/InterningModel.h"
#include "Device/QvFramework/ControlBase/Skin/Tests/TestText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::LColorizer;
using Qv::RGBAColor;
using String = LColorizer::String;

const RGBAColor Red(1.0f, 0.0f, 0.0f, 1.0f);
const RGBAColor Blue(0.0f, 0.0f, 1.0f, 1.0f);

struct Fill {
  RGBAColor color;
  LONG type = LColorizer::Color;
  RGBAColor endColor;
  float startX = 0.0f;
  float startY = 0.0f;
  float endX = 0.0f;
  float endY = 0.0f;
};

// The gradient fields are zeroed to match what the colorizer keeps for a solid fill, as the first
// test shows.
Fill Solid(const RGBAColor& color) { return {color, LColorizer::Color, RGBAColor(), 0.0f, 0.0f, 0.0f, 0.0f}; }

const Fill SolidRed = Solid(Red);
const Fill RedToBlue{Red, LColorizer::LinearGradient, Blue, 0.0f, 0.0f, 1.0f, 1.0f};

Qv::RCPtr<LColorizer> Create(const Fill& f) {
  return LColorizer::Create(f.color, f.type, f.endColor, f.startX, f.startY, f.endX, f.endY);
}

Qv::RCPtr<LColorizer> CreateNamed(const String& name, const Fill& f) {
  return LColorizer::CreateNamed(name, f.color, f.type, f.endColor, f.startX, f.startY, f.endX, f.endY);
}

ULONG Count() { return LColorizer::GetRegistry().GetCount(); }

TEST(Colorizer, ASolidFillIgnoresItsGradientFields) {
  // The gradient fields given with a solid type are dropped: the end colour is the default and
  // every point is zero, so the request answers the same object as plain solid red.
  const auto withGradientFields = Create({Red, LColorizer::Color, Blue, 0.5f, 0.25f, 2.0f, -1.0f});
  EXPECT_EQ(withGradientFields->GetEndColor(), RGBAColor());
  for (const float point : {withGradientFields->GetStartX(), withGradientFields->GetStartY(),
                            withGradientFields->GetEndX(), withGradientFields->GetEndY()}) {
    EXPECT_EQ(point, 0.0f);
  }
  EXPECT_EQ(Create(SolidRed).Get(), withGradientFields.Get());
  EXPECT_EQ(Count(), 1u);
}

// The text form is the type, the colours as 0xAARRGGBB and the four points with six decimals; a
// solid fill gives only its type and colour. The anonymous name is "*" followed by that text.
TEST(Colorizer, TextFormsAndAnonymousNames) {
  const struct {
    Fill fill;
    const char16_t* text;
  } cases[] = {
      {SolidRed, u"0:0xffff0000"},
      {RedToBlue, u"1:0xffff0000:0xff0000ff:0.000000:0.000000:1.000000:1.000000"},
      {{Blue, LColorizer::RadialGradient, Red, 0.5f, -0.25f, 1.5f, 2.0f},
       u"2:0xff0000ff:0xffff0000:0.500000:-0.250000:1.500000:2.000000"},
      {Solid(RGBAColor(0.5f, 0.0f, 0.0f, 0.5f)), u"0:0x7f7f0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    const auto colorizer = Create(c.fill);
    EXPECT_EQ(Text(colorizer->ToString()), c.text);
    EXPECT_EQ(Text(colorizer->GetName()), u"*" + std::u16string(c.text));
  }
}

TEST(Colorizer, CreateNamedAnswersTheEntryOfItsNameOnlyForItsFill) {
  const auto first = CreateNamed(u"Accent", SolidRed);
  ASSERT_TRUE(first);
  EXPECT_EQ(CreateNamed(u"Accent", SolidRed).Get(), first.Get());
  // A name bound to one fill refuses a different fill by answering null, and adds no entry.
  EXPECT_FALSE(CreateNamed(u"Accent", RedToBlue)) << "the name is taken by another fill";
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(LColorizer::GetRegistry().GetAt(0), first.Get());

  // Names that differ only in case make a second entry.
  const auto otherCase = CreateNamed(u"accent", SolidRed);
  EXPECT_NE(otherCase.Get(), first.Get()) << "names differing only in case are two names";
  EXPECT_EQ(Count(), 2u);
}

TEST(Colorizer, AnAnonymousColorizerTakesALaterNameForItsFill) {
  const auto anonymous = Create(RedToBlue);
  // Naming a fill that is already registered anonymously renames that same object rather than
  // adding one.
  const auto named = CreateNamed(u"Sky", RedToBlue);
  EXPECT_EQ(named.Get(), anonymous.Get());
  EXPECT_EQ(Text(anonymous->GetName()), u"Sky");
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(Create(RedToBlue).Get(), named.Get()) << "a request by fill answers the named one";
}

TEST(Colorizer, CreateAnswersANamedColorizerOfItsFill) {
  const auto named = CreateNamed(u"Warning", SolidRed);
  EXPECT_EQ(Create(SolidRed).Get(), named.Get());
  EXPECT_EQ(Count(), 1u);
}

TEST(Colorizer, EmptyAndMarkedNamesRegisterNothing) {
  // The empty name and names that begin with "*", the anonymous-name mark, are refused; the third
  // is exactly the anonymous name of solid red.
  for (const char16_t* name : {u"", u"*", u"*0:0xffff0000"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    EXPECT_FALSE(CreateNamed(name, SolidRed));
    EXPECT_EQ(Count(), 0u);
  }
}

TEST(Colorizer, OrderDecidesByTypeColourGradientThenName) {
  const RGBAColor opaque(0.2f, 0.4f, 0.6f, 1.0f);
  const RGBAColor alpha7f(0.2f, 0.4f, 0.6f, 127.0f / 255.0f);
  const RGBAColor alpha80(0.2f, 0.4f, 0.6f, 128.0f / 255.0f);
  const Fill gradient{opaque, LColorizer::LinearGradient, Blue, 0.0f, 0.0f, 1.0f, 1.0f};
  Fill laterStart = gradient;
  laterStart.startY = 0.5f;
  Fill laterEnd = gradient;
  laterEnd.endColor = RGBAColor(0.0f, 0.0f, 1.0f, 127.0f / 255.0f);
  // A channel the pack rounds away: equal packs, different colours.
  const Fill nearlyOpaque = Solid(RGBAColor(0.2f, 0.4f, 0.6001f, 1.0f));
  // Colours compare by their packed 0xAARRGGBB value read as a signed 32-bit number. Alpha 0x80
  // gives the most negative value, 0xff one just below zero and 0x7f a positive one, so the order
  // is 0x80, 0xff, 0x7f. Names come last and compare by code unit, so "B" (0x42) sorts before "a"
  // (0x61).
  const struct {
    const char* rule;
    Fill a;
    const char16_t* aName;
    Fill b;
    const char16_t* bName;
    bool aFirst;
    bool bFirst;
  } cases[] = {
      {"solid before gradient", Solid(Blue), u"", gradient, u"", true, false},
      {"alpha 0xff before 0x7f", Solid(opaque), u"", Solid(alpha7f), u"", true, false},
      {"alpha 0x80 before 0x7f: the pack is signed", Solid(alpha80), u"", Solid(alpha7f), u"", true, false},
      {"alpha 0x80 before 0xff", Solid(alpha80), u"", Solid(opaque), u"", true, false},
      {"equal packs with other channels: neither", Solid(opaque), u"", nearlyOpaque, u"", false, false},
      {"end colour alpha 0xff first", gradient, u"", laterEnd, u"", true, false},
      {"start Y", gradient, u"", laterStart, u"", true, false},
      {"names last, by code unit", Solid(opaque), u"B", Solid(opaque), u"a", true, false},
      {"equal", gradient, u"x", gradient, u"x", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // An empty name means an anonymous request.
    const auto a = *c.aName ? CreateNamed(c.aName, c.a) : Create(c.a);
    const auto b = *c.bName ? CreateNamed(c.bName, c.b) : Create(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->IsLessThan(b.Get()), c.aFirst);
    EXPECT_EQ(b->IsLessThan(a.Get()), c.bFirst);
    // Null is never ordered after and never equal, and FindUpperBound of null is 0.
    EXPECT_FALSE(a->IsLessThan(nullptr));
    EXPECT_FALSE(a->Equals(nullptr));
    EXPECT_FALSE(a->HasEqualFill(nullptr));
    if (c.aFirst) {
      // FindUpperBound follows the same order, so the earlier colorizer gets the lower bound.
      EXPECT_LT(LColorizer::FindUpperBound(a.Get()), LColorizer::FindUpperBound(b.Get()));
    }
  }
  EXPECT_EQ(LColorizer::FindUpperBound(nullptr), 0u);
}

TEST(Colorizer, AColorizerLeavesTheRegistryWithItsLastHolder) {
  auto named = CreateNamed(u"Gone", SolidRed);
  auto same = Create(SolidRed);
  ASSERT_EQ(same.Get(), named.Get());
  EXPECT_EQ(named->GetInternalRefCount(), 1);
  named = nullptr;
  // The entry stays while "same" still holds it and goes with the last holder; a later request
  // then gets a fresh anonymous colorizer without the old name.
  EXPECT_EQ(Count(), 1u);
  same = nullptr;
  EXPECT_EQ(Count(), 0u);
  const auto later = Create(SolidRed);
  EXPECT_EQ(Text(later->GetName()), u"*0:0xffff0000") << "a later request makes a new colorizer";
}

TEST(Colorizer, CopyingRaisesTheBaseLogicError) {
  const auto colorizer = Create(SolidRed);
  // The failed copy must leave the count at the two references named below.
  EXPECT_THROW(colorizer->CreateCopy(), std::logic_error);
  EXPECT_EQ(colorizer->GetRefCount(), 2) << "the holder and the registry";
}

// Values a damaged skin file may carry; the sanitizers watch every comparison, text form and pack.
TEST(Colorizer, ExtremeValuesCompareAndPrintWithoutUndefinedBehaviour) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float extremes[] = {nan, inf, -inf, std::numeric_limits<float>::max(), -3.0e38f,
                            std::numeric_limits<float>::denorm_min(), -0.0f, 2.0f};
  std::vector<Qv::RCPtr<LColorizer>> held;
  for (const float value : extremes) {
    for (const LONG type : {LColorizer::Color, LColorizer::LinearGradient, LONG{-7}}) {
      // Every channel and point carries the extreme value, and the type -7 lies outside the known
      // types.
      const Fill f{RGBAColor(value, 0.5f, value, value), type, RGBAColor(0.0f, value, 1.0f, value), value, 0.0f, -value, value};
      held.push_back(Create(f));
      held.push_back(CreateNamed(u"Extreme", f));
    }
  }
  // CreateNamed answers null once "Extreme" is bound to a different fill, so the nulls are removed
  // before comparing.
  std::erase(held, nullptr);
  for (const auto& a : held) {
    EXPECT_FALSE(a->ToString().IsEmpty());
    for (const auto& b : held) {
      // Even with NaN, no pair may be less in both directions, and an equal pair must not be less.
      EXPECT_FALSE(a->IsLessThan(b.Get()) && b->IsLessThan(a.Get()));
      if (a->Equals(b.Get())) EXPECT_FALSE(a->IsLessThan(b.Get()));
    }
  }
  // A NaN channel equals nothing, itself included, so each request registers another colorizer.
  const Fill nanFill = Solid(RGBAColor(nan, 0.0f, 0.0f, 1.0f));
  const auto first = Create(nanFill);
  EXPECT_NE(Create(nanFill).Get(), first.Get());
  // The NaN red channel packs to 00 in the text form.
  EXPECT_EQ(Text(first->ToString()), u"0:0xff000000");
  held.clear();
}

// The interface InterningModel drives: the object type, a fixed table of fills indexed by content,
// creation by index with or without a name, a content check and registry access.
struct ColorizerSubject {
  using Object = LColorizer;
  static inline const Fill Fills[] = {
      SolidRed,
      Solid(Blue),
      Solid(RGBAColor(0.0f, 0.0f, 1.0f, 0.5f)),
      RedToBlue,
      {Red, LColorizer::RadialGradient, Blue, 0.0f, 0.0f, 1.0f, 1.0f},
      {Red, LColorizer::LinearGradient, Blue, 0.0f, 0.5f, 1.0f, 1.0f},
  };
  static constexpr int ContentCount = static_cast<int>(std::size(Fills));
  static Qv::RCPtr<LColorizer> Create(int content) { return QvTests::Create(Fills[content]); }
  static Qv::RCPtr<LColorizer> CreateNamed(const String& name, int content) {
    return QvTests::CreateNamed(name, Fills[content]);
  }
  static bool HasContent(const LColorizer& colorizer, int content) {
    const Fill& f = Fills[content];
    // For a solid fill only the type and colour are compared, since its gradient fields are
    // dropped.
    if (colorizer.GetColorType() != f.type || !(colorizer.GetColor() == f.color)) return false;
    return f.type == LColorizer::Color ||
           (colorizer.GetEndColor() == f.endColor && colorizer.GetStartX() == f.startX &&
            colorizer.GetStartY() == f.startY && colorizer.GetEndX() == f.endX && colorizer.GetEndY() == f.endY);
  }
  static ULONG GetCount() { return Count(); }
  static const LColorizer* GetAt(ULONG index) { return LColorizer::GetRegistry().GetAt(index); }
};

TEST(Colorizer, RandomRequestsAndReleasesKeepOneLiveColorizerPerFill) {
  for (const unsigned seed : {11u, 12u, 13u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // 3000 random steps per seed, each seed a separate run.
    InterningModel<ColorizerSubject>().Run(seed, 3000);
  }
}

}  // namespace
}  // namespace QvTests
