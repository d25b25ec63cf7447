// The designer's file dialog: the common open and save dialogs over buffers of its own, starting
// in an initial folder that follows the user's last choice. Made, shown once or a few times and
// dropped by the spreadsheet export and import. UI thread; COM is initialised for the thread while
// the object lives.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

#include <memory>

namespace Qv {

class LFileDialog : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;

  // Units of the file-name and file-title buffers while a dialog is up.
  static constexpr ULONG BufferUnits = 2600;

  // Owned by the application's active root window, when it has an OS window.
  explicit LFileDialog(const String& initialFolder);
  LFileDialog(const LFileDialog&) = delete;
  LFileDialog& operator=(const LFileDialog&) = delete;
  ~LFileDialog() override;

  // filter: descriptions and patterns separated by "|". 0 when a file was chosen (GetPath; with
  // allowMultiple also every chosen file in GetChosenPaths), E_FAIL on cancel or a dialog error.
  // The options it adds (must exist, multiple selection) stay set for later dialogs.
  QVRESULT Open(const String& filter, const String& defaultExtension, const String& title, bool allowMultiple);
  // An empty suggestion proposes "Untitled". 0 when a name was chosen; E_FAIL on cancel, a dialog
  // error, or a name longer than maximumLength (after a message box; -1 checks nothing);
  // E_INVALIDARG at once for a maximum of 0.
  QVRESULT Save(const String& filter, const String& defaultExtension, const String& title, const String& suggestedName,
                LONG maximumLength);
  QVRESULT Save(const String& filter, const String& defaultExtension, const String& title, LONG maximumLength);

  // The chosen path; after a failure whatever the dialog left, not to be used.
  String GetPath() const;
  // The full paths a multiple selection gathered, in the dialog's order; never emptied.
  const StringArrayT<WCHAR, char>& GetChosenPaths() const;
  // Where the next dialog starts.
  const String& GetInitialFolder() const;

 private:
  struct Record;

  // Points the dialog structure at the buffers (locked at BufferUnits) and the texts, shows the
  // dialog, and reads a multiple selection before the buffers are released.
  BOOL Show(bool save, const String& filter, const String& defaultExtension, const String& title);

  std::unique_ptr<Record> m_record;
};

}  // namespace Qv
