// The folders that hold the application's settings files: the machine's application data for the
// application settings (folder id 2) and the user's local application data for the user settings
// (folder id 3), each followed by the company's folder and the driver's folder, created on the way.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

inline constexpr int ApplicationSettingsFolder = 2;
inline constexpr int UserSettingsFolder = 3;

// <known folder>\<company>\{56741447-a527-415f-bdb6-8538c7e05d71}, with the company name (the
// "CompanyName" text of the program's version) made a valid file name; the known folder part is
// empty when the shell cannot give it. Any other folder id gives the empty string.
StringT<WCHAR, char> GetSettingsFolder(int folderId, const StringT<WCHAR, char>& companyName);

}  // namespace Qv
