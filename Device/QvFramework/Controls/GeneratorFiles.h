// The files the code generators read and write below the skin root: read whole up to a size cap,
// replaced whole through a temporary file, never half written.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <string>

namespace Qv::SkinUtils {

// Class lists and templates are small; a larger file is refused rather than read.
constexpr size_t MaxGeneratorFileSize = 4 * 1024 * 1024;

// The whole file into text: false when it cannot be opened or read, or is larger than the cap.
bool ReadGeneratorFile(const StringT<WCHAR, char>& path, std::string& text);
// Makes the folder with its parents and puts the text in folder\name: 1 when the file held
// exactly the text already (left untouched), 0 when written, E_FAIL when anything failed (the file
// then as it was).
QVRESULT ReplaceGeneratorFile(const StringT<WCHAR, char>& folder, const StringT<WCHAR, char>& name,
                              const std::string& text);

}  // namespace Qv::SkinUtils
