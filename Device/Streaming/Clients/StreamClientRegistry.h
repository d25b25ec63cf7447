// The device's stream clients: capture and ASIO clients in one list, render clients in another,
// the newest first. The registry counts the running clients and starts device streaming with the
// first and stops it with the last; as the stream buffer's listener it fans every captured period
// out (render clients first, so they write the ring for the same period, then capture and ASIO
// clients) and hands a new configuration to every client.
//
// Lock order: the list lock, then the state lock (the running count), then a client's client lock,
// then its state lock; the configuration lock guards the block copy alone. The stream buffer calls
// OnCaptureData under its delivery lock, so no registry lock is held when the registry calls the
// stream buffer's own configuration paths (SetRateIndex, SetConfiguration). Clients are created and
// removed at up to DISPATCH_LEVEL, never from an owner's callback.
#pragma once

#include "Device/Streaming/Audio/StreamBufferListener.h"
#include "Device/Streaming/Clients/CaptureStreamClient.h"
#include "Device/Streaming/Clients/RenderStreamClient.h"
#include "Device/Streaming/Clients/StreamClientOwners.h"

class RingStreamBuffer;

class StreamClientRegistry final : public PoolObject, public StreamBufferListener, public StreamRenderWriter {
 public:
  // Registers with `buffer` (borrowed; it outlives the registry) and copies its configuration.
  explicit StreamClientRegistry(RingStreamBuffer& buffer);
  // Unregisters; every client must have been removed.
  ~StreamClientRegistry();
  StreamClientRegistry(const StreamClientRegistry&) = delete;
  StreamClientRegistry& operator=(const StreamClientRegistry&) = delete;

  // The device context (borrowed; null: nobody is told).
  void SetDeviceListener(StreamListener* listener) { deviceListener_ = listener; }

  // Null when memory is short; nothing is linked then.
  CaptureStreamClient* CreateCaptureClient(CaptureClientOwner* owner);
  AsioStreamClient* CreateAsioClient(CaptureClientOwner* owner);
  RenderStreamClient* CreateRenderClient(RenderClientOwner* owner);
  // Stop, unlink and free. E_INVALIDARG, nothing touched, for a client this registry does not hold.
  HRESULT RemoveCaptureClient(CaptureStreamClient* client);
  HRESULT RemoveAsioClient(AsioStreamClient* client);
  HRESULT RemoveRenderClient(RenderStreamClient* client);

  LONG GetRunningCount();
  bool IsStreaming();
  // The smallest host buffer at the current rate: the configuration's buffer granularity.
  ULONG GetMinBufferFrames();
  void GetStreamConfiguration(StreamConfigurationBlock* block);

  // Capture and ASIO clients. 1 when nothing changes; E_FAIL to start a client whose buffer is
  // shorter than GetMinBufferFrames, or one this registry does not hold.
  LONG SetClientRunning(CaptureStreamClient* client, bool on);
  // The render pin has a buffer: written now when the frames before it have played, else E_PENDING
  // and written on a later period. STREAM_WRITE_NO_ROOM is also reported to the owner.
  LONG WriteRenderClient(RenderStreamClient* client);
  LONG StopRenderClient(RenderStreamClient* client);
  // While clients run only the current id and rate are answered.
  ULONG SelectSampleRate(ULONG* configurationId, ULONG rateIndex);
  // Aligns an ASIO client's output with its input: its position becomes the last read point handed
  // out plus `frames`, one host sub-buffer. E_PENDING before the first period; E_FAIL for a client
  // not running or not held here.
  LONG AdvanceClientPosition(AsioStreamClient* client, ULONG frames);
  // The same for the client's owner inside its OnChunkComplete, where the list lock is already
  // held and the client is known to be held here. E_PENDING before the first period.
  LONG AlignClientPosition(AsioStreamClient& client, ULONG frames);

  // ---- StreamBufferListener ----
  void ApplyStreamConfiguration(const StreamConfigurationBlock& block) override;
  LONG OnCaptureData(ULONG configurationId, PVOID* pointers, ULONG frames, LONG readPoint, ULONG flags) override;
  void OnRateChanged(ULONG configurationId, ULONG rate) override;
  bool HasRunningClients() override;
  void OnStreamStateChanged(ULONG state) override;

  // ---- StreamRenderWriter ----
  LONG WriteRender(LONG* position, const void* const* pointers, ULONG frames, SampleFormat format,
                   ULONG channelCount, ULONG firstChannel) override;

 private:
  template <typename Client, typename Head>
  Client* Push(Head*& head, Client* client);
  template <typename Client>
  static bool Contains(const Client* head, const Client* client);
  template <typename Client>
  static bool Unlink(Client*& head, const Client* client);
  bool HoldsCapture(const CaptureStreamClient* client);
  bool HoldsRender(const RenderStreamClient* client);
  HRESULT RemoveCapture(CaptureStreamClient* client);
  LONG WriteRenderNow(RenderStreamClient& client);
  ULONG ConfigurationId();

  StreamListener* deviceListener_ = nullptr;
  StreamConfigurationBlock block_{};
  RingStreamBuffer& buffer_;
  CaptureStreamClient* captureClients_ = nullptr;
  RenderStreamClient* renderClients_ = nullptr;
  LONG runningCount_ = 0;
  volatile LONG lastReadPoint_ = -1;
  KSPIN_LOCK listLock_ = 0;
  // The thread telling the render owners of a state change, which holds listLock_ meanwhile: an
  // owner may stop its client from inside the call (a render pin whose device went away).
  PVOID volatile notifyingThread_ = nullptr;
  KSPIN_LOCK stateLock_ = 0;
  KSPIN_LOCK configurationLock_ = 0;
};
