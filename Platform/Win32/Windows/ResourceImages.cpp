/*
 * Loads PNG pictures from a module's icon and cursor group resources, decodes each one once and
 * keeps it under a handle from its own counter. Load first looks the request up by module, type
 * and name, so repeated loads return the same handle. ImageOfIcon and ImageOfCursor search the one
 * image map, so either finds a picture loaded through the other.
 */
#include "Platform/Win32/Windows/ResourceImages.h"

#include "Platform/Win32/Modules/Resources.h"
#include "Platform/Win32/Process/Error.h"

#include <png.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace Platform::Win32 {
namespace {

constexpr png_uint_32 kLargestSide = 256;
// Handles of loaded pictures: a range of their own, apart from the system cursors'.
constexpr uintptr_t kFirstHandle = 0x60000;

struct Loaded {
  // By module, resource type and name (an id, or the text).
  std::map<std::tuple<HINSTANCE, WORD, std::u16string>, uintptr_t> handles;
  std::map<uintptr_t, std::unique_ptr<ResourceImage>> images;
  uintptr_t next = kFirstHandle;
};

Loaded& TheLoaded() {
  static Loaded loaded;
  return loaded;
}

std::u16string NameKey(LPCWSTR name) {
  // An id such as 101 keys as "#" followed by the single char16_t 101; a text name keys as its own
  // text.
  if (IS_INTRESOURCE(name)) return u"#" + std::u16string(1, static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(name)));
  return name;
}

// The picture of a PNG; nothing for another format or one larger than an icon may be.
std::unique_ptr<ResourceImage> Decode(const void* data, DWORD size) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, data, size) == 0) return nullptr;
  // Each side must be 1 to 256 pixels; the reader's state is freed before refusing.
  if (png.width == 0 || png.height == 0 || png.width > kLargestSide || png.height > kLargestSide) {
    png_image_free(&png);
    return nullptr;
  }
  // Bytes B, G, R, A: 0xAARRGGBB read as one little-endian value.
  png.format = PNG_FORMAT_BGRA;
  auto image = std::make_unique<ResourceImage>();
  image->width = static_cast<LONG>(png.width);
  image->height = static_cast<LONG>(png.height);
  // One uint32_t per pixel matches the four BGRA bytes; the zero row stride passed below means
  // rows packed without gaps.
  image->pixels.resize(static_cast<size_t>(png.width) * png.height);
  if (png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr) == 0) return nullptr;
  return image;
}

uintptr_t Load(HINSTANCE instance, LPCWSTR name, WORD type) {
  Loaded& loaded = TheLoaded();
  const auto key = std::make_tuple(instance, type, NameKey(name));
  // A cached hit returns without touching the last error.
  if (const auto found = loaded.handles.find(key); found != loaded.handles.end()) return found->second;
  // A null module fails as not found without calling FindResourceW.
  const HRSRC resource = instance != nullptr ? FindResourceW(instance, name, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(type))) : nullptr;
  if (resource == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  std::unique_ptr<ResourceImage> image =
      Decode(LockResource(LoadResource(instance, resource)), SizeofResource(instance, resource));
  if (image == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  const uintptr_t handle = loaded.next;
  // Handles step by 4 from kFirstHandle and are never reused, since no entry is removed from these
  // maps.
  loaded.next += 4;
  loaded.images.emplace(handle, std::move(image));
  loaded.handles.emplace(key, handle);
  return handle;
}

const ResourceImage* Find(uintptr_t handle) {
  const auto& images = TheLoaded().images;
  const auto found = images.find(handle);
  return found == images.end() ? nullptr : found->second.get();
}

}  // namespace

const ResourceImage* ImageOfIcon(HICON icon) { return Find(reinterpret_cast<uintptr_t>(icon)); }

const ResourceImage* ImageOfCursor(HCURSOR cursor) { return Find(reinterpret_cast<uintptr_t>(cursor)); }

HCURSOR LoadResourceCursor(HINSTANCE instance, LPCWSTR name) {
  return reinterpret_cast<HCURSOR>(Load(instance, name, RT_GROUP_CURSOR_ID));
}

}  // namespace Platform::Win32

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  return reinterpret_cast<HICON>(Platform::Win32::Load(instance, name, RT_GROUP_ICON_ID));
}
