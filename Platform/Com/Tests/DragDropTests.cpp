/*
 * Tests drop-target registration counting, a simulated file drop into a recording target, and
 * DragQueryFileW on DROPFILES blocks built byte by byte, malformed ones included.
 * RecordingDropTarget keeps the order of its calls as text and the paths it read in DragEnter. It
 * answers DragOver and Drop with the offered effects that its answer allows.
 */
#include "Platform/Com/DragDrop.h"
#include "Platform/Com/Tests/CountedDropTarget.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Records the calls and reads the dropped paths in full; accepts with `answer`.
class RecordingDropTarget final : public CountedDropTarget {
 public:
  HRESULT DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    calls += "enter ";
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    // Without the file data there is nothing to record, and the drag goes on.
    if (data->GetData(&format, &medium) != S_OK) return S_OK;
    const UINT count = DragQueryFileW(medium.hGlobal, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      // First the length without terminator, then a buffer one longer so the copy is not cut.
      std::u16string path(DragQueryFileW(medium.hGlobal, i, nullptr, 0), u'\0');
      DragQueryFileW(medium.hGlobal, i, path.data(), static_cast<UINT>(path.size() + 1));
      paths.push_back(path);
    }
    ReleaseStgMedium(&medium);
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
    calls += "over ";
    *effect &= answer;
    return S_OK;
  }
  HRESULT DragLeave() override {
    calls += "leave ";
    return S_OK;
  }
  HRESULT Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    calls += "drop ";
    *effect &= answer;
    return S_OK;
  }

  DWORD answer = DROPEFFECT_COPY;
  std::string calls;
  std::vector<std::u16string> paths;
};

HWND MakeWindow() {
  return CreateWindowExW(0, u"KestrelDropTest", u"", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
}

TEST(DragDropTest, TheRegistrationHoldsOneReferenceUntilRevoked) {
  HWND window = MakeWindow();
  RecordingDropTarget target;
  EXPECT_EQ(RegisterDragDrop(window, &target), S_OK);
  // The test's own reference plus the registration's.
  EXPECT_EQ(target.references, 2u);
  EXPECT_EQ(RegisterDragDrop(window, &target), DRAGDROP_E_ALREADYREGISTERED);
  // A handle that names no window.
  EXPECT_EQ(RegisterDragDrop(reinterpret_cast<HWND>(0x7777770), &target), DRAGDROP_E_INVALIDHWND);
  DestroyWindow(window);
  EXPECT_EQ(target.references, 2u) << "destroying the window revokes nothing";
  EXPECT_EQ(RevokeDragDrop(window), S_OK);
  EXPECT_EQ(target.references, 1u);
  EXPECT_EQ(RevokeDragDrop(window), DRAGDROP_E_NOTREGISTERED);
}

TEST(DragDropTest, AnAcceptedDropDeliversEveryPathWhole) {
  HWND window = MakeWindow();
  RecordingDropTarget target;
  RegisterDragDrop(window, &target);
  const std::u16string longPath = u"C:\\" + std::u16string(400, u'x') + u".wav";
  // All three effects are offered, and DragOver and Drop keep only copy. The 400-character path is
  // longer than MAX_PATH and must still arrive whole.
  const DWORD effect = Platform::Com::SimulateFileDrop(window, POINT{10, 10}, {u"C:\\a.wav", longPath},
                                                       DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  EXPECT_EQ(target.calls, "enter over drop ");
  EXPECT_EQ(target.paths, (std::vector<std::u16string>{u"C:\\a.wav", longPath}));
  // With nothing allowed, DragOver answers none, so the drag ends with DragLeave and no drop.
  target.answer = DROPEFFECT_NONE;
  target.calls.clear();
  EXPECT_EQ(Platform::Com::SimulateFileDrop(window, POINT{10, 10}, {u"C:\\a.wav"}, DROPEFFECT_COPY), DROPEFFECT_NONE);
  EXPECT_EQ(target.calls, "enter over leave ");
  RevokeDragDrop(window);
  DestroyWindow(window);
}

HGLOBAL Block(const std::string& bytes) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  // An empty block is not copied into.
  if (!bytes.empty()) std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
  GlobalUnlock(memory);
  return memory;
}

std::string Header(DWORD offset, BOOL wide) {
  // Offset, drop point, non-client flag and wide flag, filling the 20 bytes the struct asserts.
  const DROPFILES header{offset, {0, 0}, FALSE, wide};
  return std::string(reinterpret_cast<const char*>(&header), sizeof header);
}

// Only counts are checked here. DragQueryFileW answers 0 for the count of every block that
// ReadDropFiles rejects.
TEST(DragDropTest, DropFileListsFromOtherProgramsAreReadWithinTheirBlock) {
  // Each wide character is two bytes, low first. The zero unit after b ends it, and the last one
  // ends the list.
  const std::string wideList = std::string("a\0\0\0b\0\0\0\0\0", 10);  // u"a", u"b", end
  const struct {
    const char* name;
    std::string block;
    UINT count;
  } cases[] = {
      {"wide paths", Header(20, TRUE) + wideList, 2},
      {"narrow UTF-8 paths", Header(20, FALSE) + std::string("x\xC3\xA9\0y\0\0", 7), 2},
      {"empty list", Header(20, TRUE) + std::string("\0\0", 2), 0},
      {"shorter than its header", std::string(12, '\0'), 0},
      {"list starts past the end", Header(400, TRUE) + wideList, 0},
      {"list starts inside the header", Header(4, TRUE) + wideList, 0},
      {"list not terminated", Header(20, TRUE) + std::string("a\0b\0", 4), 0},
      {"path runs past the end", Header(20, FALSE) + "abc", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HGLOBAL block = Block(c.block);
    EXPECT_EQ(DragQueryFileW(block, 0xFFFFFFFFu, nullptr, 0), c.count);
    GlobalFree(block);
  }
  // x followed by the two UTF-8 bytes of é, then the path's terminator and the list's.
  HGLOBAL narrow = Block(Header(20, FALSE) + std::string("x\xC3\xA9\0\0", 5));
  WCHAR path[3] = {};
  EXPECT_EQ(DragQueryFileW(narrow, 0, path, 3), 2u);
  EXPECT_EQ(std::u16string(path), u"x\u00E9");
  // Capacity 2 leaves room for one character and the terminator.
  EXPECT_EQ(DragQueryFileW(narrow, 0, path, 2), 1u) << "cut to the buffer, terminated";
  EXPECT_EQ(path[1], 0);
  // Index 1 is past this one-path list.
  EXPECT_EQ(DragQueryFileW(narrow, 1, path, 3), 0u);
  GlobalFree(narrow);
}

}  // namespace
