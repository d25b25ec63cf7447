// The table of installed font files: one record per font family with the files of its four
// styles, built by scanning the fonts folder, and the lookups the FreeType font renderer makes
// with it. A font maps to a face id (record index * 4 + style slot) under which the renderer's
// FreeType cache knows the face, and a face id maps back to the file path and the face's index in
// that file (a collection holds several).
//
// Style slots: "bold", "italic" (or "oblique"), "bold italic" (or "bold oblique") take their own
// slot, and a later file of that family and style wins. The regular slot is always taken by the
// usual regular names ("regular", "book", "normal", "roman"); any other style (light, semibold,
// condensed ...) fills it only while it is empty, so directory order cannot make a family's
// regular text come out light or slanted.
//
// The list and the font map are process-wide, empty at start-up, rebuilt by each scan and emptied
// by Clear. UI thread only: neither table is locked.
#pragma once

#include "Device/QvFramework/Application/Font.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

namespace Qv {

class LFontFileInfo : public LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;

  enum StyleSlot : LONG { SlotRegular = 0, SlotBold = 1, SlotItalic = 2, SlotBoldItalic = 3 };
  static constexpr LONG SlotCount = 4;

  // A record with empty family and paths.
  explicit LFontFileInfo(LONG index);

  // Rebuilds the list from the Windows fonts folder (CSIDL_FONTS); when the folder is not known
  // the list stays empty.
  static void ScanFontFolder();
  // Empties the font map and the list, then registers every font of the "*.ttf" and then the
  // "*.ttc" files of the folder, in listing order. A missing folder leaves the list empty; a file
  // that does not open or is inconsistent contributes nothing.
  static void ScanFontFolder(const String& folder);
  // Empties the font map and the list (a font renderer going away).
  static void Clear();

  // The face id of the font: its family's record (the system font's family when no record has
  // the font's face name, exact case) and the slot of its bold and italic bits. A slot without a
  // file borrows the nearest style's file and keeps it. Throws the runtime error
  // "Runtime Error : Qv::LFontFileInfo::GetFileID : ..." when neither family has a record.
  static LONG GetFileID(const ConstRCPtr<LFont>& font);
  // The path of the face id's file, or the empty string for an id outside the list.
  static String GetFilePath(LONG faceId);
  // The index of the face id's font inside its file (0 but in collections), or -1 for an id
  // outside the list.
  static LONG GetFaceIndex(LONG faceId);

  // Files the face under family and style (lower-cased), as the scan does for each name pair.
  static void Register(const String& family, const String& style, const String& path, LONG faceIndex);

  // The list, for inspection.
  static ULONG GetCount();
  static ConstRCPtr<LFontFileInfo> GetAt(ULONG index);

  const String& GetFamily() const { return m_family; }
  const String& GetPath(LONG slot) const { return m_faces[slot].path; }
  LONG GetFaceIndexOfSlot(LONG slot) const { return m_faces[slot].faceIndex; }
  LONG GetIndex() const { return m_index; }

  // The family.
  String ToString() const override { return m_family; }

 private:
  struct Face {
    String path;
    LONG faceIndex = 0;
  };

  // The slot of a file of this style, and whether it replaces a file already there.
  static void ChooseSlot(const String& style, LONG& slot, bool& replaces);
  static void RegisterFile(const String& path);
  // Fills an empty slot from the nearest style that has a file.
  void Borrow(LONG slot);

  String m_family;
  Face m_faces[SlotCount];
  LONG m_index;
};

}  // namespace Qv
