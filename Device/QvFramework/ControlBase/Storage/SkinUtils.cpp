/*
 * Implements the skin folder tree. The root lives in one function-local string that
 * SetSkinRootFolder sets only after checking the whole path, and every folder and file path is
 * built by joining names onto it. A skin file lookup works in three steps: it lists the candidate
 * files of each folder, ParseSkinFileName splits each file name into a base and condition words,
 * and GetSkinFileWeight turns the words into a bit weight. ChooseSkinFile keeps the heaviest file,
 * and the best weight carries over from one folder to the next.
 */
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"

#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"
#include "Device/QvFramework/Utilities/Storage/QvFile.h"
#include "Platform/Base/WideString.h"

#include <string_view>

namespace Qv::SkinUtils {
namespace {

using String = StringT<WCHAR, char>;
using StringArray = StringArrayT<WCHAR, char>;

// Every path built here is joined with a backslash, whichever separator the caller's root used.
const String Separator(u"\\");
// This is the starting best weight. Any qualifying file weighs at least 0, so it always beats a
// search that has found nothing yet.
constexpr LONGLONG NoMatch = -1;

// Made on first use, so that a caller running before main finds it built.
String& Root() {
  static String root(String::GetEmpty());
  return root;
}

String Below(const String& folder, const String& name) { return folder + Separator + name; }

String BelowRoot(const String& name) { return Below(Root(), name); }

// The path when it names a file, else the empty string.
String ExistingFile(const String& folder, const String& name, const String& dotExtension) {
  // The name is checked before it is joined, so a name such as ".." or "a\b" never reaches
  // File::IsFile.
  if (!IsPathComponent(name)) return String();
  const String path = Below(folder, name) + dotExtension;
  return File::IsFile(path) ? path : String();
}

bool IsSeparator(WCHAR unit) { return unit == u'\\' || unit == u'/'; }

bool IsDriveLetter(WCHAR unit) { return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z'); }

bool IsForbiddenInComponent(WCHAR unit) {
  return unit < 0x20 || std::u16string_view(u"\\/:<>\"|?*").find(unit) != std::u16string_view::npos;
}

ULONG WeighedWords(const StringArray& conditions) {
  // The cap keeps every shift in GetFullSkinFileWeight and GetSkinFileWeight below bit 63, so the
  // signed weight stays positive.
  return conditions.GetCount() < MaxConditionWords ? conditions.GetCount() : MaxConditionWords;
}

void RemoveEmptyWords(StringArray& conditions) {
  // The loop walks backwards, so removing an item never shifts an item that has not been visited
  // yet.
  for (ULONG index = conditions.GetCount(); index-- > 0;) {
    if (conditions.GetAt(index).IsEmpty()) conditions.RemoveItems(index, 1);
  }
}

}  // namespace

String GetSkinRootFolder() { return Root(); }

bool HasSkinRootFolder() { return !Root().IsEmpty(); }

void ClearSkinRootFolder() { Root() = String(); }

QVRESULT SetSkinRootFolder(const String& folder) {
  const WCHAR* text = folder.GetCString();
  const ULONG length = folder.GetLength();
  // At least four units are needed: drive letter, colon, separator and one more. A bare "C:\" is
  // refused here.
  if (length < 4 || !IsDriveLetter(text[0]) || text[1] != u':' || !IsSeparator(text[2])) return E_INVALIDARG;
  const ULONG end = IsSeparator(text[length - 1]) ? length - 1 : length;
  String root = folder.Substring(0, 2);
  // The test start <= end lets the last component, which stops at end, be read. A doubled or
  // trailing inner separator yields an empty component, which IsPathComponent refuses. For
  // example, "C:/Skins/" has end 8 and one component, "Skins", and gives "C:\Skins".
  for (ULONG start = 3; start <= end;) {
    ULONG stop = start;
    while (stop < end && !IsSeparator(text[stop])) ++stop;
    const String component = folder.Substring(static_cast<int>(start), stop - start);
    if (!IsPathComponent(component)) return E_INVALIDARG;
    root = Below(root, component);
    start = stop + 1;
  }
  // The root is assigned only after every component has passed, so a refused folder leaves the old
  // root in place.
  Root() = root;
  return S_OK;
}

String GetImagesFolder() { return BelowRoot(ImagesFolder); }
String GetSharedImagesFolder() { return BelowRoot(SharedImagesFolder); }
String GetAppSkinsFolder() { return BelowRoot(AppSkinsFolder); }
String GetGeneratedCodeFolder() { return BelowRoot(GeneratedCodeFolder); }
String GetSharedLooksFolder() { return BelowRoot(SharedLooksFolder); }
String GetSharedNonClientListsFolder() { return BelowRoot(SharedNonClientListsFolder); }
String GetSharedSkinsFolder() { return BelowRoot(SharedSkinsFolder); }
String GetSharedPartsFolder() { return BelowRoot(SharedPartsFolder); }

bool IsPathComponent(const String& name) {
  const ULONG length = name.GetLength();
  if (length == 0) return false;
  const WCHAR* text = name.GetCString();
  // Also refuses "." and "..".
  if (text[length - 1] == u'.' || text[length - 1] == u' ') return false;
  for (ULONG index = 0; index < length; ++index) {
    if (IsForbiddenInComponent(text[index])) return false;
  }
  return true;
}

String GetLookFilePath(const String& name) { return ExistingFile(GetSharedLooksFolder(), name, LookDotExtension); }

String GetNonClientListFilePath(const String& name) {
  return ExistingFile(GetSharedNonClientListsFolder(), name, NonClientListDotExtension);
}

String GetVisualPartFilePath(const String& name) {
  return ExistingFile(GetSharedPartsFolder(), name, VisualPartDotExtension);
}

QVRESULT ParseSkinFileName(const String& path, String& baseName, StringArray& conditions) {
  baseName.Clear();
  conditions.RemoveAll();
  const String fileName = File::GetFileName(path);
  if (!fileName.EndsWith(SkinDotExtension)) return E_INVALIDARG;
  const String name = File::RemoveExtension(fileName);
  const LONG separator = name.Find(SuffixSeparator);
  if (separator < 0) {
    baseName = name;
    return S_OK;
  }
  // A separator at position 0 would leave an empty base name.
  if (separator == 0) return E_INVALIDARG;
  baseName = name.Substring(0, static_cast<ULONG>(separator));
  // A joiner that begins the rest belongs to the word it begins.
  LONG start = separator + static_cast<LONG>(SuffixSeparatorLength);
  // The loop stops when no joiner follows, or when the joiner found sits exactly at start. That
  // joiner then stays in the word: "a__b" splits into a and _b.
  for (LONG joiner = name.FindFrom(SuffixJoiner, start); joiner > start; joiner = name.FindFrom(SuffixJoiner, start)) {
    conditions.Add(name.Substring(start, static_cast<ULONG>(joiner - start)));
    start = joiner + static_cast<LONG>(SuffixJoinerLength);
  }
  conditions.Add(name.SubstringFrom(start));
  return S_OK;
}

LONGLONG GetFullSkinFileWeight(const StringArray& conditions) {
  // For example, three weighed words give binary 111, which is 7.
  return static_cast<LONGLONG>((ULONGLONG{1} << WeighedWords(conditions)) - 1);
}

LONGLONG GetSkinFileWeight(const String& fileName, const String& baseName, const StringArray& conditions) {
  const ULONG baseLength = baseName.GetLength();
  if (fileName.GetLength() < baseLength) return NoMatch;
  // Only the prefix of the base's length is compared here, ignoring case; the rest is checked
  // next.
  if (_wcsicmp(fileName.Substring(0, baseLength).GetCString(), baseName.GetCString()) != 0) return NoMatch;
  const String rest = fileName.SubstringFrom(static_cast<int>(baseLength));
  // Without this check, "Buttons.skn" would count as a file of base Button.
  if (!(rest == SkinDotExtension) && !rest.StartsWith(SuffixSeparator)) return NoMatch;
  String fileBase;
  StringArray fileConditions;
  if (FAILED(ParseSkinFileName(fileName, fileBase, fileConditions))) return NoMatch;
  const ULONG weighed = WeighedWords(conditions);
  if (fileConditions.GetCount() > weighed) return NoMatch;
  LONGLONG weight = 0;
  for (ULONG index = 0; index < fileConditions.GetCount(); ++index) {
    const int place = conditions.Find(fileConditions.GetAt(index), false, 0);
    if (place < 0 || static_cast<ULONG>(place) >= weighed) return NoMatch;
    // For example, with the conditions Large and Dark, "Button--Dark.skn" sets bit 0 and weighs 1,
    // "Button--Large.skn" weighs 2, and a file carrying both weighs 3, the full weight.
    weight |= LONGLONG{1} << (weighed - 1 - static_cast<ULONG>(place));
  }
  return weight;
}

bool ChooseSkinFile(const String& baseName, const StringArray& conditions, const StringArray& files, String& best,
                    LONGLONG& bestWeight) {
  const LONGLONG fullWeight = GetFullSkinFileWeight(conditions);
  // The search stops once the full weight is reached, because no later file can beat it.
  for (ULONG index = 0; index < files.GetCount() && bestWeight != fullWeight; ++index) {
    const String& path = files.GetAt(index);
    const LONGLONG weight = GetSkinFileWeight(File::GetFileName(path), baseName, conditions);
    // The comparison is strict, so of equal files the one met first stays best, and a file scoring
    // NoMatch never replaces the -1 start.
    if (weight <= bestWeight) continue;
    bestWeight = weight;
    best = path;
  }
  return bestWeight == fullWeight;
}

String FindBestSkinFile(const String& baseName, StringArray& conditions, const StringArray& folders) {
  // A base holding the separator could never match, because parsing always splits at the first
  // separator.
  if (baseName.IsEmpty() || baseName.Find(SuffixSeparator) >= 0) return String();
  RemoveEmptyWords(conditions);
  const String pattern = String(u"*") + SkinDotExtension;
  String best;
  LONGLONG bestWeight = NoMatch;
  StringArray files;
  for (ULONG index = 0; index < folders.GetCount(); ++index) {
    File::ListDirectory(folders.GetAt(index), pattern, files);
    // Because the best weight carries over, a file in an earlier folder beats an equally weighted
    // file in a later one.
    if (ChooseSkinFile(baseName, conditions, files, best, bestWeight)) break;
  }
  return best;
}

String FindSkinFile(const String& skinFolderName, const String& baseName, StringArray& conditions) {
  if (!IsPathComponent(skinFolderName)) return String();
  StringArray folders;
  // The app skins folder is listed first, so it wins ties against the shared skins folder.
  for (const String& parent : {GetAppSkinsFolder(), GetSharedSkinsFolder()}) {
    const String folder = Below(parent, skinFolderName);
    if (File::IsDirectory(folder)) folders.Add(folder);
  }
  return FindBestSkinFile(baseName, conditions, folders);
}

ULONG GetSkinNamesForClass(const String& className, StringArray& names) {
  return LSkinDescriptor::GetSkinNames(className, names);
}

}  // namespace Qv::SkinUtils
