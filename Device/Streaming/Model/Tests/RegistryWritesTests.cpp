/*
 * Checks what the device model writes to the simulated registry. It writes a media-category key
 * with a Name and a Display value for pin name table entries, and the MIDI port names under the
 * driver key. The port-name writer arms a one-second retry after bring-up and keeps trying until
 * the driver key exists, then writes and disarms. Stop disarms it as well. The checks read
 * RegistryStore::Instance's Dump text, where keys are indented two spaces and their values four.
 */
#include "Device/Streaming/Model/MidiPortNameWriter.h"
#include "Device/Streaming/Model/StreamingDevice.h"

#include "Device/Streaming/Model/PinNameTable.h"
#include "Device/Streaming/Model/Testing/DeviceModelFixture.h"
#include "Platform/Base/Utf.h"
#include "Platform/Kernel/Registry.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace DeviceModelDoubles;
using Platform::Registry::RegistryStore;

constexpr char16_t MediaCategoriesPath[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories";
constexpr char16_t DriversPath[] = u"\\Registry\\Machine\\Software\\Wow6432Node\\Orvanta\\Audio\\Drivers";

// Splits a dump on newlines so checks can count keys and values; a final line without a newline
// still counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST_F(DeviceModelTest, MediaCategoryNamesAreWrittenForEveryNamedEntry) {
  model->WriteMediaCategoryNames();
  const std::vector<std::string> lines = Lines(RegistryStore::Instance().Dump(MediaCategoriesPath));
  ASSERT_EQ(lines.size(), 1u + 42u * 3u);  // the key itself, then per entry its key, "Name" and "Display"
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  // Index 0 is skipped. Each later entry must show its GUID key directly followed by its Name and
  // a zero four-byte Display value, because the three lines are searched as one string.
  for (ULONG i = 1; i < PinNameCount; ++i) {
    const std::string key = "  " + Platform::FormatGuid(PinNameTable[i].Guid, true) + "\n";
    const std::string name = "    \"Name\" REG_SZ \"" + Platform::ToUtf8(PinNameTable[i].Name) + "\"\n";
    SCOPED_TRACE(key);
    EXPECT_NE(text.find(key + name + "    \"Display\" REG_BINARY 00 00 00 00\n"), std::string::npos);
  }
  // Rules out entries written with a placeholder name or GUID.
  EXPECT_EQ(text.find("INVALID"), std::string::npos);
  EXPECT_EQ(text.find("{00000000-"), std::string::npos);
}

TEST_F(DeviceModelTest, PortNamesAreRetriedEverySecondUntilTheDriverKeyExists) {
  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  const MidiPortNameWriter& writer = model->PortNameWriter();
  EXPECT_TRUE(writer.IsArmed());
  // For three seconds there is no driver key, so each retry finds nothing, writes nothing and
  // leaves the writer armed.
  Platform::Kernel::AdvanceTimeMs(3000);
  EXPECT_FALSE(writer.IsWritten());
  EXPECT_TRUE(RegistryStore::Instance().Dump(DriversPath).empty());

  CreateKeys(DriverKeyPath);
  // Retries fall on whole seconds from arming. With 3000 ms already gone the next one falls at
  // 4000, so 999 ms more is one short and the last millisecond triggers the write.
  Platform::Kernel::AdvanceTimeMs(999);
  EXPECT_FALSE(writer.IsWritten());
  Platform::Kernel::AdvanceTimeMs(1);
  EXPECT_TRUE(writer.IsWritten());
  EXPECT_FALSE(writer.IsArmed());
  EXPECT_EQ(RegistryStore::Instance().Dump(DriverKeyPath), KestrelPortNamesDump);
  // Every registry handle opened by the passes was closed again, including those of the failed
  // retries.
  EXPECT_EQ(Platform::Kernel::OpenRegistryHandleCount(), 0u);
}

// The writer reads the parser, which Stop releases: a retry that falls due while Stop runs (its
// tick queued as work and run meanwhile) writes nothing.
TEST_F(DeviceModelTest, NoPortNamePassRunsOnceStopHasBegun) {
  ASSERT_EQ(model->ApplyConfiguration(), STATUS_SUCCESS);
  ASSERT_TRUE(model->PortNameWriter().IsArmed());
  CreateKeys(DriverKeyPath);
  engine.onStop = [] { Platform::Kernel::AdvanceTimeMs(MidiPortNameWriter::PeriodMs); };
  model->Stop(STOP_REASON_PNP_STOP);
  EXPECT_FALSE(model->PortNameWriter().IsWritten());
  EXPECT_FALSE(model->PortNameWriter().IsArmed());
  EXPECT_EQ(Lines(RegistryStore::Instance().Dump(DriverKeyPath)).size(), 1u) << "only the key itself";
}

TEST_F(DeviceModelTest, PortNameKeyCarriesBothIdsLowByteFirst) {
  CreateKeys(DriverKeyPath);
  MidiPortNameWriter writer(context, ServicePath, parser);
  // The two ids appear byte-reversed in the key name: 0x12345678 as 78563412 and 0x9ABCDEF0 as
  // F0DEBC9A.
  writer.SetDeviceIds(0x12345678, 0x9ABCDEF0);
  EXPECT_TRUE(writer.WriteNames());
  EXPECT_NE(RegistryStore::Instance().Dump(DriverKeyPath).find("  0102030478563412F0DEBC9ADECAFBAD\n"),
            std::string::npos);
  // The writer keeps the service path it was built with.
  EXPECT_EQ(std::u16string(writer.RegistryPath()), ServicePath);
}

TEST_F(DeviceModelTest, PortNamesAreNotWrittenForADeviceWithoutMidi) {
  delete parser->midi;
  parser->midi = nullptr;
  CreateKeys(DriverKeyPath);
  MidiPortNameWriter writer(context, ServicePath, parser);
  writer.SetDeviceIds(1, 2);
  // With no MIDI block the writer is never armed, so time passing writes nothing and the key holds
  // only itself.
  EXPECT_FALSE(writer.IsArmed());
  Platform::Kernel::AdvanceTimeMs(2000);
  EXPECT_FALSE(writer.IsWritten());
  EXPECT_EQ(Lines(RegistryStore::Instance().Dump(DriverKeyPath)).size(), 1u);
}

}  // namespace
