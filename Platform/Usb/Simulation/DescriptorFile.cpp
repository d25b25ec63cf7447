/*
 * Reads a simulated device from a descriptor file and writes one back as text. LoadDescriptorFile
 * picks the form by content: a file made only of printable ASCII, tabs and line ends goes to
 * ParseDescriptorText, anything else to ParseDescriptorBytes. The text parser gathers directives
 * and record bytes into a Directives value, then hands loose bytes to ParseDescriptorBytes or
 * builds the device from its records. Both paths run SetDefaults before Apply, so a directive that
 * is present overrides the default. FormatDescriptorText writes directives and records in the
 * layout that parser reads back.
 */
#include "Platform/Usb/Simulation/DescriptorFile.h"

#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Usb/Descriptors.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace Platform::Usb {

namespace {

// Stores the message only when the caller passed a place for it, and returns false so parsers can
// write return Fail(...); the callers that return an optional ignore the result.
bool Fail(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
  return false;
}

// The result is cut at 159 characters by snprintf; a format with a single %zu never reads b.
std::string Format(const char* format, size_t a, size_t b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// The least a device descriptor is read as, in either form: its length and its type.
constexpr size_t MinimumDeviceBytes = 2;

enum class Record { Device, Configuration, String };

// Speed and start rate stay empty unless stated; ranges keep file order; records keep the order of
// their header lines, each collecting the hex bytes that follow it.
struct Directives {
  std::optional<UsbSpeed> speed;
  std::optional<ULONG> rate;
  std::vector<RateRange> ranges;
  std::vector<std::pair<Record, std::vector<UCHAR>>> records;
};

// An empty file is not text, so the raw parser reports it as having no device descriptor. A raw
// file opening with a device descriptor holds the type byte 0x01, which is not text, so such a
// file is never taken for the text form.
bool IsText(std::span<const UCHAR> bytes) {
  return !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [](UCHAR c) {
    return c == '\n' || c == '\r' || c == '\t' || (c >= 0x20 && c < 0x7F);
  });
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal only, and the whole token must be consumed: "48000" parses, while "48k", "-1" and "0x10"
// fail, as does a value beyond ULONG.
bool ParseNumber(std::string_view token, ULONG* value) {
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), *value);
  return ec == std::errc{} && end == token.data() + token.size();
}

// Blanks and commas both separate, so "12,34 56" gives three tokens and runs of separators give no
// empty ones.
std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (std::isspace(static_cast<unsigned char>(line[i])) || line[i] == ',')) ++i;
    size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != ',') ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

bool IsDirectiveWord(std::string_view word) {
  constexpr std::string_view Words[] = {"speed", "rate", "range", "device", "configuration", "string"};
  return std::find(std::begin(Words), std::end(Words), word) != std::end(Words);
}

// Called only when tokens[0] is a directive word, so tokens is never empty. A record word takes no
// arguments and opens an empty record. Any other argument count or an unparsable number, as in
// "speed low" or "range 44100 48000", is a malformed directive. Repeated speed or rate lines
// overwrite; range lines accumulate.
bool ParseDirective(const std::vector<std::string_view>& tokens, size_t lineNumber, Directives* directives,
                    std::string* error) {
  std::string_view word = tokens[0];
  if (tokens.size() == 1 && (word == "device" || word == "configuration" || word == "string")) {
    Record record = word == "device" ? Record::Device : word == "configuration" ? Record::Configuration : Record::String;
    directives->records.emplace_back(record, std::vector<UCHAR>{});
    return true;
  }
  if (word == "speed" && tokens.size() == 2 && (tokens[1] == "full" || tokens[1] == "high")) {
    directives->speed = tokens[1] == "full" ? UsbSpeed::Full : UsbSpeed::High;
    return true;
  }
  ULONG values[3] = {};
  if (word == "rate" && tokens.size() == 2 && ParseNumber(tokens[1], &values[0])) {
    directives->rate = values[0];
    return true;
  }
  if (word == "range" && tokens.size() == 4 && ParseNumber(tokens[1], &values[0]) &&
      ParseNumber(tokens[2], &values[1]) && ParseNumber(tokens[3], &values[2])) {
    directives->ranges.push_back({values[0], values[1], values[2]});
    return true;
  }
  return Fail(error, Format("line %zu: malformed directive", lineNumber));
}

// A token is one or more whole bytes with an optional 0x prefix: "0x1201" appends 0x12 then 0x01,
// while "0x", "1" and "123" fail the even-length check and "1g" fails as not hex.
bool ParseHexToken(std::string_view token, size_t lineNumber, std::vector<UCHAR>* bytes, std::string* error) {
  if (token.starts_with("0x") || token.starts_with("0X")) token.remove_prefix(2);
  if (token.empty() || token.size() % 2 != 0) return Fail(error, Format("line %zu: odd number of hex digits", lineNumber));
  for (size_t i = 0; i < token.size(); i += 2) {
    int high = HexDigit(token[i]);
    int low = HexDigit(token[i + 1]);
    if (high < 0 || low < 0) return Fail(error, Format("line %zu: not a hex byte", lineNumber));
    bytes->push_back(static_cast<UCHAR>(high << 4 | low));
  }
  return true;
}

// What a file leaves unsaid: the speed follows bcdUSB, the clock answers the Kestrel's rates.
void SetDefaults(DeviceDefinition& device) {
  // bcdUSB is bytes 2 and 3, little-endian: 00 02 gives 0x0200 and high speed, 10 01 gives 0x0110
  // and full speed. A descriptor shorter than 4 bytes counts as 0, so full speed.
  USHORT bcdUSB = device.device.size() >= 4 ? static_cast<USHORT>(device.device[2] | device.device[3] << 8) : 0;
  device.speed = bcdUSB >= 0x0200 ? UsbSpeed::High : UsbSpeed::Full;
  device.clockRanges = KestrelRateRanges();
}

// A later device record replaces an earlier one; configuration and string records keep file order,
// which becomes their index. No record is checked against its own length fields.
std::optional<DeviceDefinition> FromRecords(const Directives& directives, std::string* error) {
  DeviceDefinition device;
  device.name = "file";
  for (const auto& [record, bytes] : directives.records) {
    switch (record) {
      case Record::Device:
        device.device = bytes;
        break;
      case Record::Configuration:
        device.configurations.push_back(bytes);
        break;
      case Record::String:
        device.strings.push_back(bytes);
        break;
    }
  }
  // Two bytes suffice, as in the raw form; a file with no device record, or an empty one, fails.
  if (device.device.size() < MinimumDeviceBytes) {
    Fail(error, "no device record");
    return std::nullopt;
  }
  SetDefaults(device);
  return device;
}

// Must run after SetDefaults, which would otherwise overwrite the speed and clock ranges.
void Apply(const Directives& directives, DeviceDefinition* device) {
  if (directives.speed) device->speed = *directives.speed;
  if (directives.rate) device->initialRate = *directives.rate;
  if (!directives.ranges.empty()) device->clockRanges = directives.ranges;
}

// A name as comment text: printable ASCII as it is, every other byte as \xNN, so that a line end
// cannot end the comment and the file stays text that the reader tells from the raw form.
std::string CommentText(std::string_view name) {
  std::string text;
  char escape[8];
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      text += escape;
    }
  }
  return text;
}

// Sixteen bytes per line, each line ending after byte 15, 31 and so on or after the last byte; an
// empty vector writes nothing, so an empty record reads back empty.
void AppendHexLines(std::string& text, const std::vector<UCHAR>& bytes) {
  char pair[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
    text += (i % 16 == 15 || i + 1 == bytes.size()) ? '\n' : ' ';
  }
}

}  // namespace

// The input must open with a device descriptor whose bLength is at least 2 and fits the input;
// exactly bLength bytes become the device descriptor, whatever that length is.
std::optional<DeviceDefinition> ParseDescriptorBytes(std::span<const UCHAR> bytes, std::string* error) {
  if (bytes.size() < MinimumDeviceBytes || bytes[1] != USB_DEVICE_DESCRIPTOR_TYPE || bytes[0] < MinimumDeviceBytes ||
      bytes[0] > bytes.size()) {
    Fail(error, "no device descriptor at the start");
    return std::nullopt;
  }
  DeviceDefinition device;
  device.name = "file";
  device.device.assign(bytes.begin(), bytes.begin() + bytes[0]);
  size_t offset = bytes[0];
  // A configuration takes max(wTotalLength, bLength) bytes, cut to what is left, so its interfaces
  // and endpoints travel with it. With 30 bytes left and wTotalLength 100, it keeps the 30. String
  // descriptors are kept in order; any other descriptor is skipped by its own length.
  while (offset < bytes.size()) {
    size_t left = bytes.size() - offset;
    UCHAR length = bytes[offset];
    // A length below 2 would never move the offset forward, so it ends the parse, as does a lone
    // trailing byte.
    if (left < 2 || length < 2) {
      Fail(error, Format("descriptor of length %zu at offset %zu", left < 2 ? left : length, offset));
      return std::nullopt;
    }
    UCHAR type = bytes[offset + 1];
    size_t take = std::min<size_t>(length, left);
    // left >= 4 makes sure wTotalLength can be read; a configuration descriptor cut shorter than
    // that is skipped, not kept.
    if (type == USB_CONFIGURATION_DESCRIPTOR_TYPE && left >= 4) {
      size_t total = bytes[offset + 2] | static_cast<size_t>(bytes[offset + 3]) << 8;
      take = std::min(std::max<size_t>(total, length), left);
      device.configurations.emplace_back(bytes.begin() + offset, bytes.begin() + offset + take);
    } else if (type == USB_STRING_DESCRIPTOR_TYPE) {
      device.strings.emplace_back(bytes.begin() + offset, bytes.begin() + offset + take);
    }
    offset += take;
  }
  SetDefaults(device);
  return device;
}

std::optional<DeviceDefinition> ParseDescriptorText(std::string_view text, std::string* error) {
  Directives directives;
  std::vector<UCHAR> bytes;
  size_t lineNumber = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++lineNumber;
    // When a marker is absent, find returns npos, so min keeps the line up to the first marker
    // present or the whole line.
    line = line.substr(0, std::min(line.find('#'), line.find("//")));
    std::vector<std::string_view> tokens = Tokens(line);
    if (tokens.empty()) continue;
    bool directive = IsDirectiveWord(tokens[0]);
    // Before any record line, hex goes to the loose buffer that is read as the raw form.
    std::vector<UCHAR>* target = directives.records.empty() ? &bytes : &directives.records.back().second;
    // all_of stops at the first bad token, so its error is the one reported.
    bool ok = directive ? ParseDirective(tokens, lineNumber, &directives, error)
                        : std::all_of(tokens.begin(), tokens.end(), [&](std::string_view token) {
                            return ParseHexToken(token, lineNumber, target, error);
                          });
    if (!ok) return std::nullopt;
  }
  // Once records exist, loose bytes written before them could belong to no record, so the file is
  // refused.
  if (!directives.records.empty() && !bytes.empty()) {
    Fail(error, "bytes before the first record");
    return std::nullopt;
  }
  std::optional<DeviceDefinition> device =
      directives.records.empty() ? ParseDescriptorBytes(bytes, error) : FromRecords(directives, error);
  if (device) Apply(directives, &*device);
  return device;
}

std::optional<DeviceDefinition> LoadDescriptorFile(const std::string& path, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    Fail(error, "cannot open " + path);
    return std::nullopt;
  }
  // Binary mode keeps CR bytes, which IsText accepts and Tokens treats as blanks.
  std::vector<UCHAR> content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::optional<DeviceDefinition> device =
      IsText(content) ? ParseDescriptorText(std::string_view(reinterpret_cast<const char*>(content.data()), content.size()), error)
                      : ParseDescriptorBytes(content, error);
  if (device) device->name = path;
  return device;
}

// Speed, rate and each range are always written, so reading back through Apply restores them;
// empty clockRanges writes no range line and so reads back as the default ranges. Records follow
// in index order, which FromRecords restores, and the index notes are comments the parser strips.
std::string FormatDescriptorText(const DeviceDefinition& device) {
  std::string text = "# " + CommentText(device.name) + "\n";
  text += device.speed == UsbSpeed::High ? "speed high\n" : "speed full\n";
  text += "rate " + std::to_string(device.initialRate) + "\n";
  for (const RateRange& range : device.clockRanges) {
    text += "range " + std::to_string(range.minimum) + " " + std::to_string(range.maximum) + " " +
            std::to_string(range.resolution) + "\n";
  }
  text += "device\n";
  AppendHexLines(text, device.device);
  for (size_t i = 0; i < device.configurations.size(); ++i) {
    text += "configuration  # index " + std::to_string(i) + "\n";
    AppendHexLines(text, device.configurations[i]);
  }
  for (size_t i = 0; i < device.strings.size(); ++i) {
    text += "string  # index " + std::to_string(i) + "\n";
    AppendHexLines(text, device.strings[i]);
  }
  return text;
}

}  // namespace Platform::Usb
