// The folder a probe program writes its pictures into.
#pragma once

#include <string>

namespace Demo {

// The prefix of the probe's file paths into prefix: "" for the current folder when no folder is
// given, else the folder and "/", the folder made with its parents when missing. False, with the
// reason printed, when it cannot be made (a file in its place, no permission).
bool MakeProbeFolder(int argc, char** argv, std::string& prefix);

}  // namespace Demo
