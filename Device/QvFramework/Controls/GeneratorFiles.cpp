/*
 * Reads a generator file whole into a string and rewrites a file only when its text would change,
 * with any standard exception turned into a failure result rather than let through.
 */
#include "Device/QvFramework/Controls/GeneratorFiles.h"

#include "Device/QvFramework/ControlBase/Storage/JsonSkinWriter.h"
#include "Device/QvFramework/Utilities/Storage/QvFile.h"

namespace Qv::SkinUtils {

bool ReadGeneratorFile(const StringT<WCHAR, char>& path, std::string& text) {
  text.clear();
  try {
    // A missing path, or one that is not a file, fails with the text left empty by the clear
    // above.
    if (!File::IsFile(path)) return false;
    File file(path, StringT<WCHAR, char>(), File::FlagRead);
    if (!file.IsOpen()) return false;
    const LONG length = file.GetLength();
    // A negative length or one above the cap (4 MiB) is refused before anything is allocated.
    if (length < 0 || static_cast<size_t>(length) > MaxGeneratorFileSize) return false;
    text.resize(static_cast<size_t>(length));
    size_t done = 0;
    // Read may return fewer bytes than asked, so it loops until the whole length is in; a read of
    // zero or less before that fails.
    while (done < text.size()) {
      const int read = file.Read(text.data() + done, static_cast<int>(text.size() - done), -1);
      if (read <= 0) return false;
      done += static_cast<size_t>(read);
    }
    return true;
  } catch (const std::exception&) {
    text.clear();
    return false;
  }
}

QVRESULT ReplaceGeneratorFile(const StringT<WCHAR, char>& folder, const StringT<WCHAR, char>& name,
                              const std::string& text) {
  try {
    if (FAILED(File::CreateDirectoryChain(folder))) return E_FAIL;
    const StringT<WCHAR, char> path = File::JoinPath(folder, name);
    std::string present;
    // Comparing first leaves an unchanged file untouched and answers 1; a present file that cannot
    // be read or is over the cap counts as different and is written.
    if (ReadGeneratorFile(path, present) && present == text) return 1;
    JsonSkinWriter::WriteTextFile(path, text.data(), text.size());
    return 0;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

}  // namespace Qv::SkinUtils
