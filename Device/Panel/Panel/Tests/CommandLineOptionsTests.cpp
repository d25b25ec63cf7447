/*
 * Table-driven tests of the panel's command-line helpers. They cover finding the GDI renderer
 * option, splitting a line into arguments, finding the skin-root option and applying it through
 * SkinUtils, which decides which folders it accepts. Each case runs on its own line, with the line
 * as the trace, so a failure names the case.
 */
#include "Device/Panel/Panel/CommandLineOptions.h"

#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Qv {
namespace {

TEST(CommandLineOptionsTest, RendererGdiIsFoundAfterADashOrSlashInAnyCase) {
  struct Case {
    const char16_t* line;
    bool found;
  };
  // A dash or slash anywhere starts a token, even inside another token, as in
  // "-other/renderer_gdi". A doubled dash works because its second dash starts the token. Only a
  // blank ends the token, so a trailing tab becomes part of the word and the option no longer
  // matches.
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

TEST(CommandLineOptionsTest, ArgumentsSplitAsTheRunTimeSplitsThem) {
  struct Case {
    const char16_t* line;
    std::vector<std::u16string> arguments;
  };
  // Runs of blanks and tabs separate arguments. Backslashes are literal unless a quote follows
  // them. Before a quote, each pair of backslashes gives one backslash and an odd one out makes
  // the quote literal. So a\\"b c" in the line gives a\b c, while a\"b gives a"b. An unclosed
  // quote runs to the end, an empty pair of quotes gives an empty argument, and a line of blanks
  // gives no arguments.
  const Case cases[] = {
      {u"Panel.exe  -a\tb ", {u"Panel.exe", u"-a", u"b"}},
      {u"\"C:\\My Programs\\Panel.exe\" x", {u"C:\\My Programs\\Panel.exe", u"x"}},
      {u"p -SKIN_ROOT:\"C:\\My Skins\"", {u"p", u"-SKIN_ROOT:C:\\My Skins"}},
      {u"p a\\\\b", {u"p", u"a\\\\b"}},
      {u"p a\\\"b", {u"p", u"a\"b"}},
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
      {u"p \"\"", {u"p", u""}},
      {u"p \"open", {u"p", u"open"}},
      {u"", {}},
      {u"   ", {}},
  };
  for (const Case& c : cases) {
    const StringT<WCHAR, char> line(c.line);
    SCOPED_TRACE(line.ToNarrow().GetCString());
    const StringArrayT<WCHAR, char> arguments = SplitCommandLine(line);
    std::vector<std::u16string> texts;
    for (ULONG index = 0; index < arguments.GetCount(); ++index) texts.emplace_back(arguments.GetAt(index).GetCString());
    EXPECT_EQ(texts, c.arguments);
  }
}

TEST(CommandLineOptionsTest, SkinRootIsTheFolderOfTheFirstOptionAfterTheProgram) {
  struct Case {
    const char16_t* line;
    const char16_t* folder;
  };
  // The first matching option wins, with case ignored after one dash or slash, and the quotes are
  // removed from the folder. A missing colon or value gives an empty folder. Unlike the renderer
  // option, a doubled dash is not accepted here.
  const Case cases[] = {
      {u"Panel.exe -SKIN_ROOT:C:\\Skins", u"C:\\Skins"},
      {u"Panel.exe /skin_root:C:/Skins -SKIN_ROOT:D:\\Other", u"C:/Skins"},
      {u"Panel.exe -Skin_Root:\"C:\\My Skins\" -renderer_gdi", u"C:\\My Skins"},
      {u"Panel.exe -SKIN_ROOT:", u""},
      {u"Panel.exe -SKIN_ROOT", u""},
      {u"Panel.exe SKIN_ROOT:C:\\Skins", u""},
      {u"Panel.exe --SKIN_ROOT:C:\\Skins", u""},
      // The program's own path is no option, whatever it reads.
      {u"-SKIN_ROOT:C:\\Skins", u""},
      {u"", u""},
  };
  for (const Case& c : cases) {
    const StringT<WCHAR, char> line(c.line);
    SCOPED_TRACE(line.ToNarrow().GetCString());
    EXPECT_EQ(std::u16string(FindSkinRootOption(line).GetCString()), c.folder);
  }
}

TEST(CommandLineOptionsTest, SkinRootOptionSetsOnlyWhatTheSkinFoldersAccept) {
  struct Case {
    const char16_t* line;
    bool applied;
    const char16_t* root;
  };
  // A relative path, a path containing "..", or a network share is refused and leaves the root
  // empty. An accepted path has its slashes turned into backslashes and its trailing separator
  // removed.
  const Case cases[] = {
      {u"Panel.exe -SKIN_ROOT:C:/Skins/", true, u"C:\\Skins"},
      {u"Panel.exe -SKIN_ROOT:Skins", false, u""},
      {u"Panel.exe -SKIN_ROOT:C:\\Skins\\..\\Windows", false, u""},
      {u"Panel.exe -SKIN_ROOT:\\\\server\\share", false, u""},
      {u"Panel.exe", false, u""},
  };
  for (const Case& c : cases) {
    const StringT<WCHAR, char> line(c.line);
    SCOPED_TRACE(line.ToNarrow().GetCString());
    // Cleared before each case, so a root kept by an earlier case cannot pass for this one's; it
    // is cleared again after the loop.
    SkinUtils::ClearSkinRootFolder();
    EXPECT_EQ(ApplySkinRootOption(line), c.applied);
    EXPECT_EQ(std::u16string(SkinUtils::GetSkinRootFolder().GetCString()), c.root);
  }
  SkinUtils::ClearSkinRootFolder();
}

}  // namespace
}  // namespace Qv
