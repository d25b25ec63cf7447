// EnumFontFamiliesExW over the fonts folder. Font files are outside input: FreeType opens them,
// a file it refuses is passed over, every name is read within its record's length, a name longer
// than kMaxNameBytes is ignored and names are cut to their fields.
#include "Platform/Win32/Windows/Gdi.h"

#include "Platform/Base/Utf.h"
#include "Platform/Base/WideString.h"
#include "Platform/Win32/Files/Folders.h"
#include "Platform/Win32/Files/Paths.h"
#include "Platform/Win32/Files/ShellFolders.h"
#include "Platform/Win32/Process/Error.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

constexpr FT_UInt kMaxNameBytes = 1024;
constexpr FT_Long kMaxFacesPerFile = 1024;
constexpr FT_UShort kNameFullName = 4;
constexpr FT_UShort kPlatformMacintosh = 1;
constexpr FT_UShort kPlatformWindows = 3;
constexpr FT_UShort kLanguageWindowsEnglishUs = 0x409;

std::string& FontsFolderOverride() {
  static std::string folder;
  return folder;
}

// The host folder to walk; empty when the fonts folder is not known.
std::string FontsFolder() {
  if (!FontsFolderOverride().empty()) return FontsFolderOverride();
  WCHAR folder[MAX_PATH] = {};
  // Token -1: the default user's folder.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_FONTS, reinterpret_cast<HANDLE>(-1), SHGFP_TYPE_DEFAULT, folder))) return {};
  std::string host;
  return Platform::Win32::ToHostPath(folder, host) ? host : std::string();
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code ignored;
    if (entry.is_regular_file(ignored)) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The face's English full name record: Windows (UTF-16, big-endian) before Macintosh (Roman, read
// as Latin-1). Empty when there is none.
std::u16string FullName(FT_Face face) {
  std::u16string macintosh;
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != kNameFullName) continue;
    if (name.string_len > kMaxNameBytes) continue;
    if (name.platform_id == kPlatformWindows && name.language_id == kLanguageWindowsEnglishUs) {
      std::u16string text;
      for (FT_UInt at = 0; at + 1 < name.string_len; at += 2) {
        text += static_cast<char16_t>(name.string[at] << 8 | name.string[at + 1]);
      }
      return text;
    }
    if (name.platform_id == kPlatformMacintosh && name.language_id == 0 && macintosh.empty()) {
      macintosh.assign(name.string, name.string + name.string_len);
    }
  }
  return macintosh;
}

std::u16string Latin1(const char* text) {
  if (text == nullptr) return {};
  const size_t length = strnlen(text, kMaxNameBytes);
  return std::u16string(text, text + length);
}

// Copies text into a field of `size` units, cut to leave room for the terminator.
void CopyField(const std::u16string& text, WCHAR* field, size_t size) {
  const size_t length = std::min(text.size(), size - 1);
  std::copy_n(text.begin(), length, field);
  field[length] = 0;
}

// The record of one face; false when the family does not match the one asked for.
bool Describe(FT_Face face, const LOGFONTW& asked, ENUMLOGFONTEXW& record) {
  record = {};
  const std::u16string family = Latin1(face->family_name);
  CopyField(family, record.elfLogFont.lfFaceName, LF_FACESIZE);
  if (asked.lfFaceName[0] != 0 && _wcsicmp(asked.lfFaceName, record.elfLogFont.lfFaceName) != 0) return false;
  const std::u16string style = Latin1(face->style_name);
  std::u16string fullName = FullName(face);
  if (fullName.empty()) fullName = style.empty() ? family : family + u" " + style;
  CopyField(fullName, record.elfFullName, LF_FULLFACESIZE);
  CopyField(style, record.elfStyle, LF_FACESIZE);
  record.elfLogFont.lfWeight = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? FW_BOLD : FW_NORMAL;
  record.elfLogFont.lfItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0 ? 1 : 0;
  record.elfLogFont.lfCharSet = ANSI_CHARSET;
  return true;
}

}  // namespace

int EnumFontFamiliesExW(HDC dc, LOGFONTW* font, FONTENUMPROCW callback, LPARAM data, DWORD flags) {
  UNREFERENCED_PARAMETER(flags);
  if (GetDeviceCaps(dc, LOGPIXELSX) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (font == nullptr || callback == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string folder = FontsFolder();
  FT_Library library = nullptr;
  if (folder.empty() || FT_Init_FreeType(&library) != 0) return 1;
  int answer = 1;
  const TEXTMETRICW metrics = {};
  for (const std::string& path : FilesIn(folder)) {
    FT_Long faces = 1;
    for (FT_Long index = 0; index < faces && answer != 0; ++index) {
      FT_Face face = nullptr;
      if (FT_New_Face(library, path.c_str(), index, &face) != 0) break;
      faces = std::min(face->num_faces, kMaxFacesPerFile);
      ENUMLOGFONTEXW record;
      if (Describe(face, *font, record)) answer = callback(&record.elfLogFont, &metrics, TRUETYPE_FONTTYPE, data);
      FT_Done_Face(face);
    }
    if (answer == 0) break;
  }
  FT_Done_FreeType(library);
  return answer;
}

namespace Platform::Win32 {

void SetFontsFolderOverride(const std::string& hostFolder) { FontsFolderOverride() = hostFolder; }

}  // namespace Platform::Win32
