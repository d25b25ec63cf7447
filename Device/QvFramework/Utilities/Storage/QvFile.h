// The framework's file: a descriptor of the run time's low-level file calls with explicit open
// flags, positioned reads and writes and a delete-on-close option, beside the path functions that
// clean file names, split paths, create folder chains and list folders.
//
// Copies of a File share one reference-counted descriptor. Close drops this copy's share; the
// Close that drops the last one closes the descriptor (and removes a delete-on-close file).
// Descriptor failures raise the framework's runtime error ("lseek", "read", "write",
// "file is read only", "ftruncate", "fstat", "invalid pathname"); Open answers a refusal as E_FAIL
// and the folder functions answer HRESULT values. Read, Write, Seek and Trunc on a closed file
// fail as calls on an invalid descriptor do.
//
// Paths join folder and name with "\"; they are Windows paths (Platform/Win32/Files/Paths.h).
#pragma once

#include "Device/QvFramework/ObjectBase/Holder.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

namespace Qv {

class File {
 public:
  using String = StringT<WCHAR, char>;

  // Open flags.
  // The default of a file made without arguments: read only, no open option.
  static constexpr ULONG FlagRead = 0x10000;
  // Opened for reading and writing; Write and Trunc require it.
  static constexpr ULONG FlagReadWrite = 0x20000;
  // With FlagCreate: creation fails when the file exists.
  static constexpr ULONG FlagExclusive = 0x40000;
  static constexpr ULONG FlagCreate = 0x80000;
  // The last Close removes the file.
  static constexpr ULONG FlagDeleteOnClose = 0x100000;

  // Closed, with empty name and path.
  File();
  // Opens at once; whether it worked shows in IsOpen.
  File(const String& folder, const String& name, ULONG flags);
  // Shares the other's descriptor.
  File(const File& other) = default;
  File& operator=(const File& other) = delete;
  // Close, then the strings go.
  virtual ~File();

  // 1 (S_FALSE) when open already, nothing changed; 0 when opened; E_FAIL when the system refused.
  // With a name the path is folder + "\" + name; without, folder is the path, and an empty one
  // raises "invalid pathname". Never truncates.
  virtual QVRESULT Open(const String& folder, const String& name, ULONG flags);
  // Always 0.
  virtual QVRESULT Close();
  // The bytes read, fewer at the end of the file. offset -1 reads at the current position, any
  // other offset seeks there from the start first.
  virtual int Read(void* buffer, int size, int offset);
  // The bytes written; offset as for Read. Needs FlagReadWrite.
  virtual int Write(const void* data, int size, int offset);
  // The new position (whence 0 start, 1 current, 2 end), or -1.
  virtual LONG Seek(int offset, int whence);
  // Sets the length; needs FlagReadWrite. 0.
  QVRESULT Trunc(int size);
  // The length in bytes; 0 when closed.
  LONG GetLength() const;

  bool IsOpen() const { return static_cast<bool>(m_descriptor); }
  const String& GetName() const { return m_name; }
  const String& GetPath() const { return m_path; }
  ULONG GetFlags() const { return m_flags; }

  // The name with each of \ / : * ? " < > | & ; , ^ ( ) replaced by "_".
  static String MakeValidFileName(const String& name);
  // The text after the last "\" or "/"; the whole path when there is none or it ends the path.
  static String GetFileName(const String& path);
  // The text before the last "\" ("/" does not count); the whole path when there is none.
  static String GetDirectory(const String& path);
  // The text before the last "."; the whole path when there is none or it is the first character.
  static String RemoveExtension(const String& path);
  static bool EndsWithSeparator(const String& path);
  // name below folder, joined by one "\": a folder that ends in "\" or "/" is joined as it stands,
  // an empty folder gives name alone.
  static String JoinPath(const String& folder, const String& name);
  // The long form of an existing path; the path as given when there is none or it needs more
  // than 260 units.
  static String GetLongPath(const String& path);
  // Whether the path names a file (not a folder).
  static bool IsFile(const String& path);
  // Whether the path names a folder; a "\" at the end is ignored except after a drive ("D:\").
  static bool IsDirectory(const String& path);
  // Creates every missing folder of the path: 0 when it exists afterwards, 1 (S_FALSE) when it
  // was a folder already, E_FAIL when it is a file or could not be made.
  static QVRESULT CreateDirectoryChain(const String& path);
  // files becomes the full paths of the plain files in folder matching the pattern ("*", "?"):
  // their count, E_NOTIMPL when folder is no folder, E_FAIL when the search broke off.
  static QVRESULT ListDirectory(const String& folder, const String& pattern, StringArrayT<WCHAR, char>& files);

 private:
  // The descriptor, or -1 when closed (which the run time refuses as invalid).
  int Descriptor() const { return m_descriptor ? m_descriptor->GetValue() : -1; }

  RCPtr<LHolder<int>> m_descriptor;
  String m_name;
  String m_path;
  ULONG m_flags = FlagRead;
};

}  // namespace Qv
