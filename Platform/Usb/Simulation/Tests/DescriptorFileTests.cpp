/*
 * Checks the descriptor file reader and writer. Devices of every variant are written in the text
 * form and read back, raw byte dumps are parsed directly, and hand-written text exercises
 * directives, comments and error messages. ExpectSameDevice is the shared comparison and RawBytes
 * builds the raw form by concatenation. Temporary files under the test directory cover loading by
 * path, and each is removed afterwards.
 */
#include "Platform/Usb/Simulation/DescriptorFile.h"

#include "Platform/Usb/Simulation/DeviceVariants.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

using namespace Platform::Usb;

// Compares everything both forms carry except the name, which a loaded file replaces with its
// path. Clock ranges are compared by minimum and maximum only; resolution is not compared here.
void ExpectSameDevice(const DeviceDefinition& actual, const DeviceDefinition& expected) {
  EXPECT_EQ(actual.speed, expected.speed);
  EXPECT_EQ(actual.device, expected.device);
  EXPECT_EQ(actual.configurations, expected.configurations);
  EXPECT_EQ(actual.strings, expected.strings);
  EXPECT_EQ(actual.initialRate, expected.initialRate);
  // ASSERT rather than EXPECT, so the loop below never indexes past the shorter vector.
  ASSERT_EQ(actual.clockRanges.size(), expected.clockRanges.size());
  for (size_t i = 0; i < actual.clockRanges.size(); ++i) {
    EXPECT_EQ(actual.clockRanges[i].minimum, expected.clockRanges[i].minimum);
    EXPECT_EQ(actual.clockRanges[i].maximum, expected.clockRanges[i].maximum);
  }
}

// The raw form is the device descriptor, then every configuration descriptor, then every string
// descriptor, back to back with no directives, so speed, rate and ranges are not in it.
std::vector<UCHAR> RawBytes(const DeviceDefinition& device) {
  std::vector<UCHAR> bytes = device.device;
  for (const auto& configuration : device.configurations) bytes.insert(bytes.end(), configuration.begin(), configuration.end());
  for (const auto& string : device.strings) bytes.insert(bytes.end(), string.begin(), string.end());
  return bytes;
}

TEST(DescriptorFile, TextFormOfEveryVariantReadsBackAsTheSameDevice) {
  for (DeviceVariant variant : AllVariants()) {
    SCOPED_TRACE(std::string(VariantName(variant)));
    DeviceDefinition device = MakeDevice(variant);
    std::string error;
    std::optional<DeviceDefinition> read = ParseDescriptorText(FormatDescriptorText(device), &error);
    ASSERT_TRUE(read.has_value()) << error;
    ExpectSameDevice(*read, device);
  }
}

// The raw form takes a device descriptor as short as its length and type; the text form that the
// report program saves of it must read back.
TEST(DescriptorFile, ShortDeviceDescriptorsReadBackFromTheTextForm) {
  // Three raw inputs of growing length. Each is parsed, written as text and read back, and the two
  // definitions must match.
  const std::vector<UCHAR> raws[] = {{0x02, 0x01}, {0x03, 0x01, 0x00}, {0x03, 0x01, 0x00, 0x09, 0x02, 0x04, 0x00}};
  for (const auto& raw : raws) {
    SCOPED_TRACE(raw.size());
    std::string error;
    std::optional<DeviceDefinition> device = ParseDescriptorBytes(raw, &error);
    ASSERT_TRUE(device.has_value()) << error;
    std::optional<DeviceDefinition> read = ParseDescriptorText(FormatDescriptorText(*device), &error);
    ASSERT_TRUE(read.has_value()) << error;
    ExpectSameDevice(*read, *device);
  }
}

TEST(DescriptorFile, AnyDeviceNameStaysInsideItsComment) {
  // Names with a line break followed by directive-like text, a CR LF pair, high non-ASCII bytes
  // with a slash, and a tab. If any of them leaked out of the name's comment, the reread device
  // would differ or fail to parse.
  const std::string names[] = {"dump\nspeed full\n12 01", "line\r\nend", "Ger\xC3\xA4te/\xFC.bin", "tab\there"};
  std::string path = testing::TempDir() + "/kestrel-named-descriptors.hex";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    DeviceDefinition device = MakeDevice(DeviceVariant::Kestrel);
    device.name = name;
    // Binary mode and truncation store the CR LF name byte for byte and leave nothing from an
    // earlier round in the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << FormatDescriptorText(device);
    std::string error;
    std::optional<DeviceDefinition> read = LoadDescriptorFile(path, &error);
    ASSERT_TRUE(read.has_value()) << error;
    ExpectSameDevice(*read, device);
  }
  // One path serves every name and is removed once at the end.
  std::remove(path.c_str());
}

TEST(DescriptorFile, RawBytesOfWellFormedDevicesReadBackWithSpeedFromTheirVersion) {
  // Only these three variants are used. Their raw bytes carry no speed directive, so the speed
  // read back must come from the descriptors themselves.
  for (DeviceVariant variant : {DeviceVariant::Kestrel, DeviceVariant::FullSpeedClass1, DeviceVariant::SeveralConfigurations}) {
    SCOPED_TRACE(std::string(VariantName(variant)));
    DeviceDefinition device = MakeDevice(variant);
    std::string error;
    std::optional<DeviceDefinition> read = ParseDescriptorBytes(RawBytes(device), &error);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(read->speed, device.speed);
    EXPECT_EQ(read->configurations, device.configurations);
    EXPECT_EQ(read->strings, device.strings);
  }
}

TEST(DescriptorFile, AConfigurationCutShortByTheFileKeepsWhatIsThere) {
  DeviceDefinition device = MakeDevice(DeviceVariant::Kestrel);
  std::vector<UCHAR> bytes = device.device;
  // Only the first 100 bytes of the first configuration follow the device descriptor. The parser
  // keeps the truncated configuration rather than refusing the file.
  bytes.insert(bytes.end(), device.configurations[0].begin(), device.configurations[0].begin() + 100);
  std::string error;
  std::optional<DeviceDefinition> read = ParseDescriptorBytes(bytes, &error);
  ASSERT_TRUE(read.has_value()) << error;
  ASSERT_EQ(read->configurations.size(), 1u);
  EXPECT_EQ(read->configurations[0].size(), 100u);
}

TEST(DescriptorFile, RefusesWhatIsNotADevice) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "no device descriptor"},
      {"09 02 09 00 00 01 00 80 32", "no device descriptor"},
      {"12 01 0", "odd number"},
      {"12 01 zz", "not a hex byte"},
      {"speed medium", "malformed directive"},
      {"12 01 00 02 00 00 00 40 0F 3A 01 01 23 01 01 02 03 01 00 02", "descriptor of length"},
      {"12 01\ndevice\n12 01 00 02", "bytes before the first record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(ParseDescriptorText(c.text, &error).has_value());
    // The error only has to contain the phrase, so wording around it may change.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(DescriptorFile, DirectivesAndCommentsShapeTheDevice) {
  // Comments start with # or //, a directive overrides what the descriptors imply, and bytes may
  // be 0x-prefixed, comma-separated or run together in multi-digit tokens.
  std::string text =
      "# a device dumped from real hardware\n"
      "speed full   // despite bcdUSB 2.0\n"
      "rate 44100\n"
      "range 44100 48000 3900\n"
      "0x12,0x01,0x00,0x02 00 00 00 40 0F3A 0101 2301 00 00 00 01\n";
  std::string error;
  std::optional<DeviceDefinition> device = ParseDescriptorText(text, &error);
  ASSERT_TRUE(device.has_value()) << error;
  EXPECT_EQ(device->speed, UsbSpeed::Full);
  EXPECT_EQ(device->initialRate, 44100u);
  ASSERT_EQ(device->clockRanges.size(), 1u);
  EXPECT_EQ(device->clockRanges[0].resolution, 3900u);
  // The first eight tokens give bytes 0 to 7, so index 8 is the first byte of the token 0F3A: a
  // four-digit token splits into two bytes in written order.
  EXPECT_EQ(device->device[8], 0x0F);
  // Only a device descriptor was given, so there are no configurations.
  EXPECT_TRUE(device->configurations.empty());
}

TEST(DescriptorFile, LoadsEitherFormFromAFile) {
  DeviceDefinition device = MakeDevice(DeviceVariant::Kestrel);
  std::string base = testing::TempDir() + "/kestrel-descriptors";
  {
    // Each stream is a temporary, closed at the end of its statement, so both files are complete
    // before they are loaded.
    std::ofstream(base + ".hex") << FormatDescriptorText(device);
    std::vector<UCHAR> raw = RawBytes(device);
    std::ofstream(base + ".bin", std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), raw.size());
  }
  for (const char* suffix : {".hex", ".bin"}) {
    SCOPED_TRACE(suffix);
    std::string error;
    // Both forms go through the same loader, which records the path as the device name.
    std::optional<DeviceDefinition> read = LoadDescriptorFile(base + suffix, &error);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(read->configurations, device.configurations);
    EXPECT_EQ(read->name, base + suffix);
    std::remove((base + suffix).c_str());
  }
  std::string error;
  // A file that does not exist yields no device and a "cannot open" error.
  EXPECT_FALSE(LoadDescriptorFile(base + ".missing", &error).has_value());
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
