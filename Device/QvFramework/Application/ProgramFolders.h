// The folders of the program by id, as the shell answers the application's GetFolder: the
// program's own folder, its resources, the machine's and the user's data folders under the company
// and the product, and the user's documents.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

namespace Qv {

inline constexpr LONG ProgramFileFolder = 0;
inline constexpr LONG ProgramResourcesFolder = 1;
inline constexpr LONG CommonDataFolder = 2;
inline constexpr LONG LocalDataFolder = 3;
inline constexpr LONG DocumentsFolder = 4;

// 0: the program file's folder; 1: "::", the program's own resources; 2 and 3: the machine's and
// the user's local application data + "\<company>\<product>", each made a valid folder name and
// created on the way; 4: the user's documents. A known folder the shell cannot give is empty.
// Raises "Out of Range" "Unknown Path ID." for any other id.
StringT<WCHAR, char> GetProgramFolder(LONG id, const StringT<WCHAR, char>& companyName,
                                      const StringT<WCHAR, char>& productName);

// <known folder (a CSIDL_ id)>\<first>\<second>, both made valid folder names and each created on
// the way; the known part is empty when the shell cannot give it.
StringT<WCHAR, char> GetKnownSubfolder(int known, const StringT<WCHAR, char>& first,
                                       const StringT<WCHAR, char>& second);

}  // namespace Qv
