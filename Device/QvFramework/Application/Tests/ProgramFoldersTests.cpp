/*
 * Tests GetProgramFolder, which maps a folder id plus a company and program name to a path. The
 * expected paths show that characters such as parentheses and colons in the names become
 * underscores. The program file folder has no trailing backslash. An id outside the known ones
 * raises an error.
 */
#include "Device/QvFramework/Application/ProgramFolders.h"

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using String = Qv::StringT<WCHAR, char>;

class ProgramFoldersTest : public Platform::Win32::Testing::FileSystemTest {};

// Converts to a std::string so gtest can compare and print the paths.
std::string Narrow(const String& text) { return text.ToNarrow().GetCString(); }

TEST_F(ProgramFoldersTest, EachIdHasItsFolder) {
  EXPECT_EQ(Narrow(Qv::GetProgramFolder(Qv::ProgramResourcesFolder, u"Veloxa", u"Panel")), "::");
  const std::string common = Narrow(Qv::GetProgramFolder(Qv::CommonDataFolder, u"Veloxa (Audio)", u"Panel: One"));
  // "Veloxa (Audio)" becomes "Veloxa _Audio_" and "Panel: One" becomes "Panel_ One".
  EXPECT_EQ(common, "C:\\ProgramData\\Veloxa _Audio_\\Panel_ One");
  const std::string local = Narrow(Qv::GetProgramFolder(Qv::LocalDataFolder, u"Veloxa", u"Panel"));
  // rfind with position 0 only matches at the start, so this checks the prefix.
  EXPECT_EQ(local.rfind("C:\\Users\\", 0), 0u) << local;
  EXPECT_NE(local.find("\\AppData\\Local\\Veloxa\\Panel"), std::string::npos) << local;
  const std::string documents = Narrow(Qv::GetProgramFolder(Qv::DocumentsFolder, u"Veloxa", u"Panel"));
  EXPECT_NE(documents.find("\\Documents"), std::string::npos) << documents;
  const std::string program = Narrow(Qv::GetProgramFolder(Qv::ProgramFileFolder, u"Veloxa", u"Panel"));
  EXPECT_TRUE(program.empty() || program.back() != '\\') << program;
}

TEST_F(ProgramFoldersTest, AnUnknownIdRaisesUnknownPathId) {
  // Both ids must raise the same error.
  for (const LONG id : {-1, 5}) {
    SCOPED_TRACE(id);
    try {
      Qv::GetProgramFolder(id, u"Veloxa", u"Panel");
      // Reached only when the call returns without throwing.
      ADD_FAILURE() << "no error raised";
    } catch (const std::exception& error) {
      // Only a substring of what() is matched, so any text around the message does not matter.
      EXPECT_NE(std::string(error.what()).find("Out of Range : Unknown Path ID."), std::string::npos) << error.what();
    }
  }
}

}  // namespace
