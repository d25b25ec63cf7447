/*
 * Checks the display-list range against a real GL window. The tests cover creation by count and
 * compiling squares that show only when called. They also cover refused calls outside the range or
 * before names exist, retrying name allotment after a failed attempt without a context, and
 * deleting the names on destruction. Pixel expectations assume each test starts from a black
 * frame, 0xFF000000, and read the result back from the window.
 */
#include "Device/QvFramework/Renderer/OpenGL/GLDisplayList.h"

#include "Platform/Base/Status.h"
#include "Platform/Wgl/Testing/GlTestWindow.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

namespace QvTests {
namespace {

using Platform::Wgl::Testing::GlTestWindow;

class GLDisplayListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every GL call in the tests needs the window's context current.
    ASSERT_TRUE(window.IsCurrent());
    window.StartPixelFrame();
  }

  static Qv::ConstRCPtr<Qv::LGLDisplayList> MakeList(LONG count) {
    Qv::ConstRCPtr<Qv::LGLDisplayList> list;
    Qv::LGLDisplayList::Create(list, count);
    return list;
  }

  // Compiles list `index` as a white square at (x, 0) of 4 x 4 pixels.
  static QVRESULT CompileSquare(const Qv::LGLDisplayList& list, LONG index, float x) {
    const QVRESULT begun = list.BeginCompile(index);
    // A failed BeginCompile returns at once, so no quad is issued outside a compilation.
    if (begun != S_OK) return begun;
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glVertex2f(x, 0);
    glVertex2f(x, 4);
    glVertex2f(x + 4, 4);
    glVertex2f(x + 4, 0);
    glEnd();
    return list.EndCompile();
  }

  uint32_t PixelAt(LONG x, LONG y) const { return window.Pixel(window.ReadFrame(), x, y); }

  GlTestWindow window{16, 8};
};

TEST_F(GLDisplayListTest, CreateGivesNullForNoListsAndAnUnallottedRangeOtherwise) {
  // The pointer starts null. A count of 0 must leave it null, while 3 gives a range with no names
  // yet (first is -1).
  Qv::ConstRCPtr<Qv::LGLDisplayList> list(nullptr);
  Qv::LGLDisplayList::Create(list, 0);
  EXPECT_FALSE(list);
  Qv::LGLDisplayList::Create(list, 3);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GetFirst(), -1);
  EXPECT_EQ(list->GetCount(), 3);
}

TEST_F(GLDisplayListTest, CompiledListsDrawWhenCalled) {
  const Qv::ConstRCPtr<Qv::LGLDisplayList> list = MakeList(2);
  ASSERT_EQ(CompileSquare(*list, 0, 0), S_OK);
  ASSERT_EQ(CompileSquare(*list, 1, 8), S_OK);
  EXPECT_EQ(PixelAt(1, 1), 0xFF000000u) << "compiling draws nothing";
  // Call(1, 1) runs only the square at x 8, so pixel (9, 1) turns white and (1, 1) stays black.
  // Call(0, 2) then adds the square at x 0.
  EXPECT_EQ(list->Call(1, 1), S_OK);
  EXPECT_EQ(PixelAt(1, 1), 0xFF000000u);
  EXPECT_EQ(PixelAt(9, 1), 0xFFFFFFFFu);
  EXPECT_EQ(list->Call(0, 2), S_OK);
  EXPECT_EQ(PixelAt(1, 1), 0xFFFFFFFFu);
}

TEST_F(GLDisplayListTest, CallPastTheRangeIsRefusedAndCallsNothing) {
  const Qv::ConstRCPtr<Qv::LGLDisplayList> list = MakeList(1);
  EXPECT_EQ(list->Call(0, 1), E_FAIL) << "no names yet";
  ASSERT_EQ(CompileSquare(*list, 0, 0), S_OK);
  // With a count of 1, both a run of 2 from index 0 and a start at index 1 fall past the range.
  EXPECT_EQ(list->Call(0, 2), E_INVALIDARG);
  EXPECT_EQ(list->Call(1, 1), E_INVALIDARG);
  EXPECT_EQ(PixelAt(1, 1), 0xFF000000u);
}

TEST_F(GLDisplayListTest, BeginCompileWithoutNamesFromTheGLAsksAgainNextTime) {
  const Qv::ConstRCPtr<Qv::LGLDisplayList> list = MakeList(1);
  // With no context current the GL allots no names. The list must stay at -1 so that compiling
  // again with the context restored allots them.
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_EQ(list->BeginCompile(0), E_FAIL) << "no context, no names";
  EXPECT_EQ(list->GetFirst(), -1);
  EXPECT_EQ(list->EndCompile(), E_FAIL);
  ASSERT_TRUE(wglMakeCurrent(window.Dc(), window.Context()));
  EXPECT_EQ(CompileSquare(*list, 0, 0), S_OK);
  EXPECT_GT(list->GetFirst(), 0);
}

TEST_F(GLDisplayListTest, DestructionDeletesTheLists) {
  GLuint first = 0;
  {
    const Qv::ConstRCPtr<Qv::LGLDisplayList> list = MakeList(2);
    ASSERT_EQ(CompileSquare(*list, 0, 0), S_OK);
    first = static_cast<GLuint>(list->GetFirst());
    EXPECT_TRUE(glIsList(first));
  }
  // Both names of the two-list range are gone once the last reference is dropped.
  EXPECT_FALSE(glIsList(first));
  EXPECT_FALSE(glIsList(first + 1));
}

}  // namespace
}  // namespace QvTests
