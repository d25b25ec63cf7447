/*
 * Resolves the program's folders by id. The program file's folder comes from the module's own
 * path. The resources id gives a fixed marker. The documents folder and the two data folders come
 * from shell known folders, and the data folders get two more levels, the company and the product,
 * each created before the next is appended.
 */
#include "Device/QvFramework/Application/ProgramFolders.h"

#include "Device/QvFramework/Application/InstanceHandle.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Utilities/Storage/QvFile.h"
#include "Platform/Win32/Files/Folders.h"
#include "Platform/Win32/Files/ShellFolders.h"
#include "Platform/Win32/Modules/Modules.h"

#include <string>
#include <string_view>

namespace Qv {
namespace {

using String = StringT<WCHAR, char>;

String KnownFolder(int known) {
  WCHAR path[MAX_PATH];
  // CSIDL_FLAG_CREATE asks the shell to create the folder if it is missing. When the call fails
  // the result is empty, so a caller that appends "\name" gets a path that starts with the
  // backslash.
  if (FAILED(SHGetFolderPathW(nullptr, known | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path))) return String();
  return String(path);
}

String ProgramFileFolderPath() {
  WCHAR path[MAX_PATH + 1] = {};
  // The buffer holds MAX_PATH + 1 units, and the view below covers only the length the call
  // reports, so nothing past the written characters is read.
  const DWORD length = GetModuleFileNameW(GetInstanceHandle(), path, MAX_PATH + 1);
  const std::u16string_view file(path, length);
  const size_t slash = file.rfind(u'\\');
  // A zero length (failure) or a path with no backslash gives the empty string. For example,
  // "C:\App\app.exe" gives "C:\App", without a trailing backslash.
  if (length == 0 || slash == std::u16string_view::npos) return String();
  return String(std::u16string(file.substr(0, slash)).c_str());
}

}  // namespace

String GetKnownSubfolder(int known, const String& first, const String& second) {
  String folder = KnownFolder(known) + String(u"\\") + File::MakeValidFileName(first);
  // The first level is created on its own before the second name is appended, so each directory in
  // the chain exists in turn.
  File::CreateDirectoryChain(folder);
  folder += String(u"\\") + File::MakeValidFileName(second);
  File::CreateDirectoryChain(folder);
  return folder;
}

String GetProgramFolder(LONG id, const String& companyName, const String& productName) {
  switch (id) {
    case ProgramFileFolder: return ProgramFileFolderPath();
    case ProgramResourcesFolder: return u"::";
    case CommonDataFolder: return GetKnownSubfolder(CSIDL_COMMON_APPDATA, companyName, productName);
    case LocalDataFolder: return GetKnownSubfolder(CSIDL_LOCAL_APPDATA, companyName, productName);
    case DocumentsFolder: return KnownFolder(CSIDL_PERSONAL);
    default: break;
  }
  ThrowOutOfRange(QV_FAILURE_TEXT("Out of Range : Unknown Path ID. : Qv::MFCFrameworkApp<class LApplication>::GetFolder"));
}

}  // namespace Qv
