#include "Device/Panel/Panel/CommandLineOptions.h"

#include <gtest/gtest.h>

namespace Qv {
namespace {

TEST(CommandLineOptionsTest, RendererGdiIsFoundAfterADashOrSlashInAnyCase) {
  struct Case {
    const char16_t* line;
    bool found;
  };
  const Case cases[] = {
      {u"C:\\Program Files\\Veloxa\\Panel.exe -Renderer_GDI", true},
      {u"Panel.exe /renderer_gdi", true},
      {u"Panel.exe -RENDERER_GDI -other", true},
      {u"Panel.exe -other/renderer_gdi", true},
      {u"Panel.exe --renderer_gdi", true},
      {u"Panel.exe -renderer_gdix", false},
      {u"Panel.exe renderer_gdi", false},
      {u"Panel.exe -renderer_gd", false},
      {u"Panel.exe -renderer_gdi\t", false},
      // A dash in the program's path starts a token too, which runs on to the next blank.
      {u"C:\\my-renderer_gdi\\Panel.exe", false},
      {u"", false},
      {u"-", false},
  };
  for (const Case& c : cases) {
    const StringT<WCHAR, char> line(c.line);
    SCOPED_TRACE(line.ToNarrow().GetCString());
    EXPECT_EQ(HasRendererGdiOption(line), c.found);
  }
}

}  // namespace
}  // namespace Qv
