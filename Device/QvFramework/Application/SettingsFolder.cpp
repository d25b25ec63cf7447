/*
 * Maps the two settings folder ids onto GetKnownSubfolder: machine or user application data, then
 * the company, then a fixed folder name. Any other id gives an empty string and creates nothing.
 */
#include "Device/QvFramework/Application/SettingsFolder.h"

#include "Device/QvFramework/Application/ProgramFolders.h"
#include "Platform/Win32/Files/ShellFolders.h"

namespace Qv {
namespace {

using String = StringT<WCHAR, char>;

constexpr const WCHAR* DriverFolder = u"{56741447-a527-415f-bdb6-8538c7e05d71}";

}  // namespace

String GetSettingsFolder(int folderId, const String& companyName) {
  if (folderId == ApplicationSettingsFolder) return GetKnownSubfolder(CSIDL_COMMON_APPDATA, companyName, DriverFolder);
  if (folderId == UserSettingsFolder) return GetKnownSubfolder(CSIDL_LOCAL_APPDATA, companyName, DriverFolder);
  return String();
}

}  // namespace Qv
