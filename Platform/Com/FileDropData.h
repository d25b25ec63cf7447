// The data object of a file drag: CF_HDROP of its paths. Its paths may come later than the object
// (an X11 drop fetches them only when dropped): until then it offers the format but GetData answers
// E_PENDING. Not for use outside this folder.
#pragma once

#include "Platform/Com/DragDrop.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Com {

class FileDropData final : public IDataObject {
 public:
  // Starts with one reference, the caller's.
  FileDropData() = default;
  explicit FileDropData(std::vector<std::u16string> paths) : paths_(std::move(paths)) {}

  void SetPaths(std::vector<std::u16string> paths) { paths_ = std::move(paths); }

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT QueryGetData(FORMATETC* format) override;
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;

 private:
  ~FileDropData() = default;
  std::optional<std::vector<std::u16string>> paths_;
  std::atomic<ULONG> references_{1};
};

}  // namespace Platform::Com
