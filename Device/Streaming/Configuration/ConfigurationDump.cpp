/*
 * Prints the opening line when a ConfigurationDump is constructed and the equally long closing
 * line when it is destroyed, so a scope holding one frames the Dump output inside it.
 */
#include "Device/Streaming/Configuration/ConfigurationDump.h"

#include "Platform/Kernel/Debug.h"

namespace {

constexpr char kOpening[] =
    "-----------------------------USBDescriptorsToDriverConfigs-------------------------------\n";
constexpr char kClosing[] =
    "-----------------------------------------------------------------------------------------\n";
static_assert(sizeof kOpening == sizeof kClosing, "the closing line is as long as the opening one");

}  // namespace

ConfigurationDump::ConfigurationDump() { DbgPrint("%s", kOpening); }

ConfigurationDump::~ConfigurationDump() { DbgPrint("%s", kClosing); }
