/*
 * Drives the kernel registry calls ZwCreateKey, ZwOpenKey, ZwSetValueKey, ZwQueryValueKey,
 * ZwDeleteValueKey, ZwClose and RtlWriteRegistryValue against the process-wide RegistryStore. The
 * fixture resets that store before each test, so every test starts from the same tree, and
 * afterwards it expects no key handle to be left open. Its helpers build case-insensitive,
 * kernel-handle object attributes from a wide path, optionally relative to a root handle, and pass
 * an empty query buffer as a null pointer. Results are checked through handles or through the
 * store's text dump.
 */
#include "Platform/Kernel/Registry.h"

#include "Platform/Base/Utf.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/UnicodeString.h"
#include "Platform/Registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class KernelRegistryTest : public ::testing::Test {
 protected:
  // Tests rely on the reset contents: Software\Wow6432Node exists while the keys they create do
  // not.
  void SetUp() override { Platform::Registry::RegistryStore::Instance().Reset(); }
  // Every handle a test opens must be closed by its end; handles made invalid by a store reset
  // still count until closed.
  void TearDown() override { EXPECT_EQ(Platform::Kernel::OpenRegistryHandleCount(), 0u); }

  // Creates only the last component of the path; disposition receives REG_CREATED_NEW_KEY or
  // REG_OPENED_EXISTING_KEY when given.
  static NTSTATUS Create(PCWSTR path, ACCESS_MASK access, HANDLE* key, ULONG* disposition = nullptr,
                         HANDLE root = nullptr) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
    return ZwCreateKey(key, access, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, disposition);
  }

  static NTSTATUS Open(PCWSTR path, ACCESS_MASK access, HANDLE* key, HANDLE root = nullptr) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
    return ZwOpenKey(key, access, &attributes);
  }

  static NTSTATUS SetDword(HANDLE key, PCWSTR valueName, ULONG word) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName);
    return ZwSetValueKey(key, &name, 0, REG_DWORD, &word, sizeof word);
  }

  static NTSTATUS Query(HANDLE key, PCWSTR valueName, KEY_VALUE_INFORMATION_CLASS informationClass,
                        std::vector<BYTE>* buffer, ULONG* resultLength) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName);
    // A zero-length buffer goes in as null, so the too-small case sees no buffer at all.
    return ZwQueryValueKey(key, &name, informationClass, buffer->empty() ? nullptr : buffer->data(),
                           static_cast<ULONG>(buffer->size()), resultLength);
  }
};

TEST_F(KernelRegistryTest, CreateKeyMakesOnlyTheLastKeyOfThePath) {
  struct Case {
    std::u16string path;
    NTSTATUS status;
    ULONG disposition;
  } cases[] = {
      {u"\\Registry\\Machine\\Software\\Orvanta\\Audio", STATUS_OBJECT_NAME_NOT_FOUND, 0},
      {u"\\Registry\\Machine\\Software\\Orvanta", STATUS_SUCCESS, REG_CREATED_NEW_KEY},
      {u"\\REGISTRY\\MACHINE\\SOFTWARE\\ORVANTA", STATUS_SUCCESS, REG_OPENED_EXISTING_KEY},
      {u"\\Registry\\Machine\\Software\\Orvanta\\Audio", STATUS_SUCCESS, REG_CREATED_NEW_KEY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.path));
    HANDLE key = nullptr;
    ULONG disposition = 0;
    ASSERT_EQ(Create(c.path.c_str(), KEY_SET_VALUE, &key, &disposition), c.status);
    if (!NT_SUCCESS(c.status)) continue;
    EXPECT_EQ(disposition, c.disposition);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
  }
}

TEST_F(KernelRegistryTest, OpenKeyNamesWhatIsWrongWithThePath) {
  struct Case {
    std::u16string path;
    NTSTATUS status;
  } cases[] = {
      {u"\\Registry\\Machine\\Software\\Wow6432Node", STATUS_SUCCESS},
      {u"\\Registry\\Machine\\Software\\Missing", STATUS_OBJECT_NAME_NOT_FOUND},
      {u"\\Registry\\Machine\\Missing\\Software", STATUS_OBJECT_NAME_NOT_FOUND},
      {u"Registry\\Machine\\Software", STATUS_OBJECT_PATH_SYNTAX_BAD},
      {u"", STATUS_OBJECT_PATH_SYNTAX_BAD},
      {u"\\Registry\\\\Machine", STATUS_OBJECT_NAME_INVALID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.path));
    HANDLE key = nullptr;
    ASSERT_EQ(Open(c.path.c_str(), KEY_READ, &key), c.status);
    if (NT_SUCCESS(c.status)) ZwClose(key);
  }
}

TEST_F(KernelRegistryTest, RelativeNamesStartAtTheRootDirectory) {
  HANDLE software;
  ASSERT_EQ(Open(u"\\Registry\\Machine\\Software", KEY_READ, &software), STATUS_SUCCESS);
  HANDLE key;
  // With a root handle the name is taken relative to that key, and the intermediate Wow6432Node
  // already exists, so only the last key is made.
  ASSERT_EQ(Create(u"Wow6432Node\\Orvanta", KEY_SET_VALUE, &key, nullptr, software), STATUS_SUCCESS);
  ZwClose(key);
  // A relative name must not start with a backslash.
  ASSERT_EQ(Open(u"\\Wow6432Node", KEY_READ, &key, software), STATUS_OBJECT_PATH_SYNTAX_BAD);
  ZwClose(software);
  // A non-empty dump shows the relatively named key landed under Software.
  EXPECT_NE(Platform::Registry::RegistryStore::Instance().Dump(u"\\Registry\\Machine\\Software\\Wow6432Node\\Orvanta"),
            "");
}

TEST_F(KernelRegistryTest, QueryValueKeyFollowsTheSizeProtocol) {
  HANDLE key;
  ASSERT_EQ(Create(u"\\Registry\\Machine\\Software\\Orvanta", KEY_READ | KEY_SET_VALUE, &key), STATUS_SUCCESS);
  ASSERT_EQ(SetDword(key, u"Delay", 7), STATUS_SUCCESS);
  // The name "Delay" takes 10 bytes; full information aligns the data to 4 bytes after it (offset 32).
  struct Class {
    KEY_VALUE_INFORMATION_CLASS informationClass;
    ULONG fixed;
    ULONG needed;
  } classes[] = {
      {KeyValueBasicInformation, 12, 22},
      {KeyValueFullInformation, 20, 36},
      {KeyValuePartialInformation, 12, 16},
  };
  for (const auto& k : classes) {
    struct Case {
      ULONG length;
      NTSTATUS status;
    } cases[] = {
        {0, STATUS_BUFFER_TOO_SMALL},        {k.fixed - 1, STATUS_BUFFER_TOO_SMALL},
        {k.fixed, STATUS_BUFFER_OVERFLOW},   {k.needed - 1, STATUS_BUFFER_OVERFLOW},
        {k.needed, STATUS_SUCCESS},          {k.needed + 8, STATUS_SUCCESS},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "class " << k.informationClass << ", length " << c.length);
      std::vector<BYTE> buffer(c.length, 0xCD);
      ULONG resultLength = 0;
      // The value is asked for in lower case to show names match case-insensitively.
      ASSERT_EQ(Query(key, u"delay", k.informationClass, &buffer, &resultLength), c.status);
      // The needed size is reported in every case, including both failures.
      EXPECT_EQ(resultLength, k.needed);
      if (c.status == STATUS_BUFFER_TOO_SMALL) {
        // Too small leaves the buffer's 0xCD fill untouched.
        EXPECT_EQ(buffer, std::vector<BYTE>(c.length, 0xCD));
        continue;
      }
      ULONG type;
      // Type sits at offset 4 in all three classes, after TitleIndex.
      std::memcpy(&type, buffer.data() + 4, sizeof type);
      EXPECT_EQ(type, REG_DWORD);
      if (c.status == STATUS_BUFFER_OVERFLOW) {
        // On overflow the header is written but no byte past the fixed part is.
        EXPECT_EQ(std::vector<BYTE>(buffer.begin() + k.fixed, buffer.end()), std::vector<BYTE>(c.length - k.fixed, 0xCD));
        continue;
      }
      ULONG word = 0;
      std::u16string name(5, u'\0');
      if (k.informationClass == KeyValueBasicInformation) {
        // The basic class has no data, so only the name is read, right after the 12-byte header.
        std::memcpy(name.data(), buffer.data() + 12, 10);
      } else if (k.informationClass == KeyValueFullInformation) {
        ULONG dataOffset;
        std::memcpy(&dataOffset, buffer.data() + offsetof(KEY_VALUE_FULL_INFORMATION, DataOffset), sizeof dataOffset);
        EXPECT_EQ(dataOffset, 32u);
        std::memcpy(name.data(), buffer.data() + 20, 10);
        std::memcpy(&word, buffer.data() + dataOffset, sizeof word);
      } else {
        // The partial class carries no name; its data follows the 12-byte header.
        std::memcpy(&word, buffer.data() + 12, sizeof word);
      }
      if (k.informationClass != KeyValuePartialInformation) {
        EXPECT_EQ(name, u"Delay");  // the stored case, not the asked one
      }
      if (k.informationClass != KeyValueBasicInformation) {
        EXPECT_EQ(word, 7u);
      }
    }
  }
  ZwClose(key);
}

TEST_F(KernelRegistryTest, HandlesAllowOnlyTheAccessTheyWereOpenedWith) {
  HANDLE writer;
  ASSERT_EQ(Create(u"\\Registry\\Machine\\Software\\Orvanta", KEY_SET_VALUE, &writer), STATUS_SUCCESS);
  ASSERT_EQ(SetDword(writer, u"Delay", 3), STATUS_SUCCESS);
  HANDLE reader;
  ASSERT_EQ(Open(u"\\Registry\\Machine\\Software\\Orvanta", KEY_READ, &reader), STATUS_SUCCESS);
  std::vector<BYTE> buffer(64);
  ULONG resultLength;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"Delay");
  // A handle opened only for setting values cannot query, and a read-only handle cannot set or
  // delete.
  EXPECT_EQ(Query(writer, u"Delay", KeyValuePartialInformation, &buffer, &resultLength), STATUS_ACCESS_DENIED);
  EXPECT_EQ(SetDword(reader, u"Delay", 4), STATUS_ACCESS_DENIED);
  EXPECT_EQ(ZwDeleteValueKey(reader, &name), STATUS_ACCESS_DENIED);
  EXPECT_EQ(Query(reader, u"Delay", KeyValuePartialInformation, &buffer, &resultLength), STATUS_SUCCESS);
  ZwClose(reader);
  ZwClose(writer);
}

TEST_F(KernelRegistryTest, ValuesAreReplacedAndDeleted) {
  HANDLE key;
  ASSERT_EQ(Create(u"\\Registry\\Machine\\Software\\Orvanta", KEY_ALL_ACCESS, &key), STATUS_SUCCESS);
  ASSERT_EQ(SetDword(key, u"MidiRenderPortCount", 1), STATUS_SUCCESS);
  // Names match case-insensitively, so this replaces the first value rather than adding a second.
  ASSERT_EQ(SetDword(key, u"MIDIRENDERPORTCOUNT", 2), STATUS_SUCCESS);
  std::vector<BYTE> buffer(16);
  ULONG resultLength;
  ASSERT_EQ(Query(key, u"midirenderportcount", KeyValuePartialInformation, &buffer, &resultLength), STATUS_SUCCESS);
  // Byte 12 is the first data byte of the partial information, the low byte of the little-endian
  // DWORD.
  EXPECT_EQ(buffer[12], 2);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"MidiRenderPortCount");
  EXPECT_EQ(ZwDeleteValueKey(key, &name), STATUS_SUCCESS);
  // A second delete of the same value reports not found.
  EXPECT_EQ(ZwDeleteValueKey(key, &name), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(Query(key, u"MidiRenderPortCount", KeyValuePartialInformation, &buffer, &resultLength),
            STATUS_OBJECT_NAME_NOT_FOUND);
  ZwClose(key);
}

TEST_F(KernelRegistryTest, WriteRegistryValueResolvesTheControlAndServicesKeys) {
  ULONG zero = 0;
  const std::u16string category = u"\\MediaCategories\\{A2A1C8B0-0000-4000-8000-00AA00BB00CC}";
  // RTL_REGISTRY_CONTROL resolves the relative path under CurrentControlSet\Control, as the dump
  // below shows.
  EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, category.c_str(), u"Display", REG_BINARY, &zero, 4),
            STATUS_SUCCESS);
  // RTL_REGISTRY_SERVICES puts the key under CurrentControlSet\Services.
  EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_SERVICES | RTL_REGISTRY_OPTIONAL, u"KestrelUsb", u"Start", REG_DWORD,
                                  &zero, 4),
            STATUS_SUCCESS);
  // The absolute path names a key whose parent A does not exist, so the write fails with not
  // found.
  EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, u"\\Registry\\Machine\\Software\\A\\B", u"X", REG_DWORD,
                                  &zero, 4),
            STATUS_OBJECT_NAME_NOT_FOUND);
  auto& store = Platform::Registry::RegistryStore::Instance();
  // The dump lists a key, then its subkeys and values indented two spaces per level; REG_BINARY is
  // shown as bytes and REG_DWORD as hex with the decimal after it.
  EXPECT_EQ(store.Dump(u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories"),
            "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories\n"
            "  {A2A1C8B0-0000-4000-8000-00AA00BB00CC}\n"
            "    \"Display\" REG_BINARY 00 00 00 00\n");
  EXPECT_EQ(store.Dump(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KestrelUsb"),
            "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KestrelUsb\n"
            "  \"Start\" REG_DWORD 0x00000000 (0)\n");
}

TEST_F(KernelRegistryTest, ReplacedStoreMakesOpenHandlesAnswerKeyDeleted) {
  HANDLE key;
  ASSERT_EQ(Create(u"\\Registry\\Machine\\Software\\Orvanta", KEY_SET_VALUE, &key), STATUS_SUCCESS);
  // Resetting the store while the handle is open leaves the handle valid to close but makes it
  // report the key as deleted.
  Platform::Registry::RegistryStore::Instance().Reset();
  EXPECT_EQ(SetDword(key, u"Delay", 1), STATUS_KEY_DELETED);
  // Closing still succeeds, so TearDown sees no handle left open.
  EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
}

using KernelRegistryDeathTest = KernelRegistryTest;

TEST_F(KernelRegistryDeathTest, MisuseFailsLoudly) {
  HANDLE key;
  ASSERT_EQ(Open(u"\\Registry\\Machine\\Software", KEY_READ, &key), STATUS_SUCCESS);
  // The handle is closed here, so the two calls that follow use a stale handle and must abort.
  ZwClose(key);
  EXPECT_DEATH(ZwClose(key), "ZwClose: .* is not an open key handle");
  EXPECT_DEATH(SetDword(key, u"Delay", 1), "ZwSetValueKey: .* is not an open key handle");
  EXPECT_DEATH(
      {
        Platform::Kernel::ScopedIrql dispatch(DISPATCH_LEVEL);
        Open(u"\\Registry\\Machine\\Software", KEY_READ, &key);
      },
      "ZwOpenKey called at IRQL 2");
  // Zeroed attributes never went through InitializeObjectAttributes, which the open detects and
  // aborts on.
  EXPECT_DEATH(
      {
        OBJECT_ATTRIBUTES attributes{};
        ZwOpenKey(&key, KEY_READ, &attributes);
      },
      "object attributes not initialised");
}

}  // namespace
