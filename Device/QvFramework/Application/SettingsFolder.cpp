#include "Device/QvFramework/Application/SettingsFolder.h"

#include "Device/QvFramework/Utilities/Storage/QvFile.h"
#include "Platform/Win32/Files/Folders.h"
#include "Platform/Win32/Files/ShellFolders.h"

namespace Qv {
namespace {

using String = StringT<WCHAR, char>;

constexpr const WCHAR* DriverFolder = u"{56741447-a527-415f-bdb6-8538c7e05d71}";

}  // namespace

String GetSettingsFolder(int folderId, const String& companyName) {
  int known = 0;
  if (folderId == ApplicationSettingsFolder) {
    known = CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE;
  } else if (folderId == UserSettingsFolder) {
    known = CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE;
  } else {
    return String();
  }
  WCHAR path[MAX_PATH];
  String folder;
  if (SUCCEEDED(SHGetFolderPathW(nullptr, known, nullptr, SHGFP_TYPE_CURRENT, path))) folder = String(path);
  folder += String(u"\\") + File::MakeValidFileName(companyName);
  File::CreateDirectoryChain(folder);
  folder += String(u"\\") + File::MakeValidFileName(String(DriverFolder));
  File::CreateDirectoryChain(folder);
  return folder;
}

}  // namespace Qv
