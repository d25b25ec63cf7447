// The skin folder tree: the process-wide skin root folder, the folders and files below it, the
// lookup of a control-skin file by base name and condition words, and the skin names of a control
// class. The JSON skin storage and its writer, the control factory and the designer's generators
// form every path of the tree here.
//
// A control-skin file is named base.skn or base--word_word.skn; the earlier a condition word stands
// in the caller's list, the more a file carrying it is worth.
//
// Names that become path components (looks, non-client lists, parts, skin folders) are checked by
// IsPathComponent first: a name that could address anything outside its folder addresses nothing.
//
// UI thread, apart from the root's first use, which is safe from any thread.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv::SkinUtils {

// A copy of the skin root folder: empty until SetSkinRootFolder gives one.
StringT<WCHAR, char> GetSkinRootFolder();
bool HasSkinRootFolder();
// Makes folder the skin root: an absolute drive path ("C:\Skins", "C:/Skins/"), kept with "\"
// between its components and no separator at the end. E_INVALIDARG, root unchanged, for anything
// else: a relative or UNC path, a bare drive, a component IsPathComponent refuses. A control
// factory copies the root when it is made, so this runs before.
QVRESULT SetSkinRootFolder(const StringT<WCHAR, char>& folder);
// Forgets the skin root, so that factories made afterwards have no working location.
void ClearSkinRootFolder();

// The folders of the tree: root + "\" + the folder's name. Nothing is tested or made.
StringT<WCHAR, char> GetImagesFolder();
StringT<WCHAR, char> GetSharedImagesFolder();
StringT<WCHAR, char> GetAppSkinsFolder();
StringT<WCHAR, char> GetGeneratedCodeFolder();
StringT<WCHAR, char> GetSharedLooksFolder();
StringT<WCHAR, char> GetSharedNonClientListsFolder();
StringT<WCHAR, char> GetSharedSkinsFolder();
StringT<WCHAR, char> GetSharedPartsFolder();

// Whether name may stand as one component of a path below a folder of the tree. Refused: the empty
// name, "." and "..", a name ending in "." or " " (Windows drops those, so the name would address
// another file or the folder above), and names holding "\", "/", ":", a control character or one
// of < > " | ? *. Every caller that turns a name from a skin file into a path asks this first.
bool IsPathComponent(const StringT<WCHAR, char>& name);

// The existing file (not a folder) of that name in the shared looks, non-client lists or parts
// folder: folder + "\" + name + extension. Empty when there is none or name is no path component.
StringT<WCHAR, char> GetLookFilePath(const StringT<WCHAR, char>& name);
StringT<WCHAR, char> GetNonClientListFilePath(const StringT<WCHAR, char>& name);
StringT<WCHAR, char> GetVisualPartFilePath(const StringT<WCHAR, char>& name);

// Splits the file name of path (after its last "\" or "/") into base name and condition words:
// "Button--Large_Dark.skn" gives Button with Large and Dark, "Button--a__b.skn" a and _b,
// "Button--a_.skn" a and an empty word, ".skn" the base ".skn". Both outputs are emptied first.
// E_INVALIDARG when the name does not end in ".skn" (case counts) or begins with "--".
QVRESULT ParseSkinFileName(const StringT<WCHAR, char>& path, StringT<WCHAR, char>& baseName,
                           StringArrayT<WCHAR, char>& conditions);

// A lookup weighs at most this many condition words, the first ones of its list: one bit each of
// a 64-bit weight that stays positive. A file carrying a later word is not chosen.
constexpr ULONG MaxConditionWords = 63;

// The weight of a file carrying every weighed condition word of the list.
LONGLONG GetFullSkinFileWeight(const StringArrayT<WCHAR, char>& conditions);
// The weight of the skin file fileName (no folder) for the base name and condition words, or -1
// when it does not qualify: its base differs (case ignored), its extension is not exactly ".skn",
// it carries more words than are weighed or a word (case ignored) the weighed ones lack. Each
// word found sets the bit of its first place in the list, the first word the highest bit.
LONGLONG GetSkinFileWeight(const StringT<WCHAR, char>& fileName, const StringT<WCHAR, char>& baseName,
                           const StringArrayT<WCHAR, char>& conditions);
// Offers the listed files (full paths, in listing order) to the search: a file weighing more than
// bestWeight becomes best. True once best weighs the full weight, so nothing later can beat it.
bool ChooseSkinFile(const StringT<WCHAR, char>& baseName, const StringArrayT<WCHAR, char>& conditions,
                    const StringArrayT<WCHAR, char>& files, StringT<WCHAR, char>& best, LONGLONG& bestWeight);

// The full path of the best skin file for the base name in the folders, searched in their order
// (a missing folder holds nothing); of equal files the one listed first. Empty words are removed
// from conditions first. Empty when nothing qualifies, or the base name is empty or holds "--".
StringT<WCHAR, char> FindBestSkinFile(const StringT<WCHAR, char>& baseName, StringArrayT<WCHAR, char>& conditions,
                                      const StringArrayT<WCHAR, char>& folders);
// FindBestSkinFile over the skin folder of that name in the app skins folder, then in the shared
// skins folder, each where it exists. Empty when skinFolderName is no path component.
StringT<WCHAR, char> FindSkinFile(const StringT<WCHAR, char>& skinFolderName, const StringT<WCHAR, char>& baseName,
                                  StringArrayT<WCHAR, char>& conditions);

// Empties names and fills it with the skin names of the listed skin descriptors whose class name
// equals className unit for unit, sorted by code units, each once; the count. The control editor
// and the add-control dialog fill their skin lists with it.
ULONG GetSkinNamesForClass(const StringT<WCHAR, char>& className, StringArrayT<WCHAR, char>& names);

}  // namespace Qv::SkinUtils
