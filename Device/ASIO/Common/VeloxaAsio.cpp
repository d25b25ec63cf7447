#include "Device/ASIO/Common/VeloxaAsio.h"

#include <atomic>
#include <cstring>
#include <new>

#include "Device/ASIO/Common/DriverKey.h"

namespace KestrelAsio {

namespace {

std::atomic<LONG> liveObjects{0};
std::atomic<LONG> serverLocks{0};

}  // namespace

LONG LiveObjects() { return liveObjects; }
void LockServer(bool lock) { serverLocks += lock ? 1 : -1; }
LONG ServerLocks() { return serverLocks; }

INonDelegatingUnknown* VeloxaASIO::CreateInstance(IUnknown* outer) {
  auto* created = new (std::nothrow) VeloxaASIO(outer);
  if (created == nullptr) return nullptr;
  created->NonDelegatingAddRef();
  return created;
}

VeloxaASIO::VeloxaASIO(IUnknown* outer) : CUnknown(outer) { ++liveObjects; }

VeloxaASIO::~VeloxaASIO() { --liveObjects; }

HRESULT VeloxaASIO::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == ClassId) {
    *object = static_cast<IASIO*>(this);
    // Counted through the interface handed out: by the outer object when aggregated.
    AddRef();
    return S_OK;
  }
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

void VeloxaASIO::SetErrorText(const char* text) {
  std::strncpy(errorText_, text, ErrorTextSize - 1);
  errorText_[ErrorTextSize - 1] = '\0';
}

ASIOBool VeloxaASIO::init(void*) {
  SetErrorText("No hardware was found.");
  if (opened_ == 0) return ASIOFalse;
  SetErrorText("");
  initialised_ = true;
  return ASIOTrue;
}

void VeloxaASIO::getDriverName(char* name) {
  if (name == nullptr) return;
  const std::string driverName = DriverName();
  std::memcpy(name, driverName.c_str(), driverName.size() + 1);
}

// The version comes from the current device; with none open there is nothing to ask.
LONG VeloxaASIO::getDriverVersion() { return 0; }

void VeloxaASIO::getErrorMessage(char* text) {
  if (text != nullptr) std::memcpy(text, errorText_, ErrorTextSize);
}

// Without an open device the calls below have nothing to act on.
ASIOError VeloxaASIO::start() { return ASE_NotPresent; }
ASIOError VeloxaASIO::stop() { return ASE_NotPresent; }
ASIOError VeloxaASIO::getChannels(LONG*, LONG*) { return ASE_NotPresent; }
ASIOError VeloxaASIO::getLatencies(LONG*, LONG*) { return ASE_NotPresent; }
ASIOError VeloxaASIO::getBufferSize(LONG*, LONG*, LONG*, LONG*) { return ASE_NotPresent; }
ASIOError VeloxaASIO::canSampleRate(ASIOSampleRate) { return ASE_NotPresent; }
ASIOError VeloxaASIO::getSampleRate(ASIOSampleRate*) { return ASE_NotPresent; }
ASIOError VeloxaASIO::setSampleRate(ASIOSampleRate) { return ASE_NotPresent; }
ASIOError VeloxaASIO::getClockSources(ASIOClockSource*, LONG*) { return ASE_NotPresent; }
ASIOError VeloxaASIO::setClockSource(LONG) { return ASE_NotPresent; }
ASIOError VeloxaASIO::getSamplePosition(ASIOSamples*, ASIOTimeStamp*) { return ASE_NotPresent; }
ASIOError VeloxaASIO::getChannelInfo(ASIOChannelInfo*) { return ASE_NotPresent; }
ASIOError VeloxaASIO::createBuffers(ASIOBufferInfo*, LONG, LONG, ASIOCallbacks*) { return ASE_NotPresent; }
ASIOError VeloxaASIO::disposeBuffers() { return ASE_NotPresent; }
ASIOError VeloxaASIO::controlPanel() { return ASE_NotPresent; }
ASIOError VeloxaASIO::future(LONG, void*) { return ASE_NotPresent; }
ASIOError VeloxaASIO::outputReady() { return ASE_NotPresent; }

}  // namespace KestrelAsio
