// A secondary buffer is a block of exactly dwBufferBytes bytes in memory, played by an output
// stream of the back end: the stream reads the block from the play cursor on and the cursor
// moves by what it read, as a sound card reads the buffer it plays, wrapping at the block's
// end. Lock hands out regions of the block and Unlock hands them back, with the checks that
// give the results a program would get on Windows.
//
// The cursor moves only while the stream reads. A device that is slow to start, a sound server
// that wakes its sink or pauses for a few seconds, a machine under load: the cursor stands and
// Lock and Unlock go on succeeding, as on Windows, and the buffer plays on when the stream
// reads again. A buffer is lost only when its stream is gone for good (the server went away,
// the device was removed); then every Lock and Play reports DSERR_BUFFERLOST. Unlock is not
// among the calls that report a lost buffer: it takes the regions back (the bytes have no
// stream to go to) and the next Lock tells of the loss.
//
// The play cursor is the next byte the stream reads. The write cursor runs ahead of it by the
// stream's output latency while the buffer plays, as the platform's runs ahead by its device's
// latency, and stands on it while the buffer is stopped; the bytes between the two are to be
// left alone, as the platform documents. (Here the stream has not read them yet, so that a
// write there is still heard; the player writes only behind the play cursor.)
// DSBLOCK_FROMWRITECURSOR locks from the write cursor, whatever the offset. Play with
// DSBPLAY_LOOPING plays the buffer round and round; without it the buffer plays up to its end,
// then stops with the play cursor back at 0, silent, until the next Play.

#include "SoundBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "ComObject.h"

namespace win32 {
namespace {

class SoundBuffer final : public ComObject<IDirectSoundBuffer8>, private StreamSource {
 public:
  SoundBuffer(std::shared_ptr<OutputDevice> device, DWORD size)
      : device_(std::move(device)), size_(size), memory_(new (std::nothrow) std::uint8_t[size]()) {}

  bool HasMemory() const { return memory_ != nullptr; }

  // Opens the stream; it starts with Play.
  HRESULT Open(DWORD rate) { return device_->OpenStream(rate, *this, stream_); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    if (!(riid == IID_IDirectSoundBuffer8)) {
      *ppvObject = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *ppvObject = static_cast<IDirectSoundBuffer8*>(this);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD pdwCurrentPlayCursor, LPDWORD pdwCurrentWriteCursor) override {
    DWORD play = 0;
    DWORD write = 0;
    Cursors(play, write);
    if (pdwCurrentPlayCursor != nullptr) *pdwCurrentPlayCursor = play;
    if (pdwCurrentWriteCursor != nullptr) *pdwCurrentWriteCursor = write;
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1, LPDWORD pdwAudioBytes1,
                                 LPVOID* ppvAudioPtr2, LPDWORD pdwAudioBytes2, DWORD dwFlags) override {
    if (ppvAudioPtr1 == nullptr || pdwAudioBytes1 == nullptr) return DSERR_INVALIDPARAM;
    if ((dwFlags & ~DWORD{DSBLOCK_ENTIREBUFFER | DSBLOCK_FROMWRITECURSOR}) != 0) return DSERR_INVALIDPARAM;
    if (IsLost()) return DSERR_BUFFERLOST;
    // Each flag stands for the parameter it names: the offset or the byte count.
    if ((dwFlags & DSBLOCK_FROMWRITECURSOR) != 0) {
      DWORD play = 0;
      Cursors(play, dwOffset);
    } else if ((dwFlags & DSBLOCK_ENTIREBUFFER) != 0) {
      dwOffset = 0;
    }
    if ((dwFlags & DSBLOCK_ENTIREBUFFER) != 0) dwBytes = size_;
    if (dwOffset >= size_ || dwBytes > size_) return DSERR_INVALIDPARAM;
    const DWORD first = std::min(dwBytes, size_ - dwOffset);
    const DWORD second = dwBytes - first;
    if (second > 0 && (ppvAudioPtr2 == nullptr || pdwAudioBytes2 == nullptr)) return DSERR_INVALIDPARAM;
    // A lock of 0 bytes is one empty region at the offset.
    *ppvAudioPtr1 = memory_.get() + dwOffset;
    *pdwAudioBytes1 = first;
    if (ppvAudioPtr2 != nullptr) *ppvAudioPtr2 = second > 0 ? memory_.get() : nullptr;
    if (pdwAudioBytes2 != nullptr) *pdwAudioBytes2 = second;
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) override {
    if (dwReserved1 != 0 || dwPriority != 0 || (dwFlags & ~DWORD{DSBPLAY_LOOPING}) != 0) return DSERR_INVALIDPARAM;
    if (IsLost()) return DSERR_BUFFERLOST;
    mode_.store((dwFlags & DSBPLAY_LOOPING) != 0 ? Looping : Once, std::memory_order_release);
    if (playing_) return DS_OK;
    playing_ = true;
    // A stream that cannot start is gone from the start: the buffer is lost.
    if (stream_->Start() != DS_OK) {
      lost_ = true;
      return DSERR_BUFFERLOST;
    }
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2,
                                   DWORD dwAudioBytes2) override {
    if (!IsRegion(pvAudioPtr1, dwAudioBytes1)) return DSERR_INVALIDPARAM;
    if (pvAudioPtr2 == nullptr ? dwAudioBytes2 != 0
                               : pvAudioPtr2 != memory_.get() || !IsRegion(pvAudioPtr2, dwAudioBytes2)) {
      return DSERR_INVALIDPARAM;
    }
    // A lost buffer takes its regions back too; the next Lock reports the loss.
    // The written bytes are the stream's from here on: it reads them after its next look at
    // this count.
    handedOver_.fetch_add(1, std::memory_order_release);
    return DS_OK;
  }

 private:
  ~SoundBuffer() override {
    stream_.reset();  // the stream stops reading before the memory goes
  }

  bool IsRegion(LPVOID start, DWORD bytes) const {
    const std::uint8_t* p = static_cast<const std::uint8_t*>(start);
    return p != nullptr && p >= memory_.get() && p <= memory_.get() + size_ &&
           bytes <= static_cast<DWORD>(memory_.get() + size_ - p);
  }

  // Lost once the stream is gone, and for good. Nothing here looks at how long the cursor has
  // stood: a stream that is not read for a while is not lost.
  bool IsLost() {
    if (!lost_ && playing_ && stream_->IsGone()) lost_ = true;
    return lost_;
  }

  // The play cursor, and the write cursor ahead of it by the stream's latency while the buffer
  // plays (whole frames, less than the buffer).
  void Cursors(DWORD& play, DWORD& write) const {
    play = cursor_.load(std::memory_order_acquire);
    DWORD ahead = 0;
    if (mode_.load(std::memory_order_acquire) != Stopped) {
      ahead = static_cast<DWORD>(std::min<std::uint64_t>(std::uint64_t{stream_->LatencyFrames()} * 2, size_ - 2));
    }
    write = (play + ahead) % size_;
  }

  // The stream's thread: the next bytes from the cursor on, wrapping at the buffer end while it
  // loops; played once, the buffer stops at its end with the cursor back at 0, and a stopped
  // buffer gives silence.
  void Read(std::uint8_t* out, std::size_t bytes) override {
    handedOver_.load(std::memory_order_acquire);
    DWORD cursor = cursor_.load(std::memory_order_relaxed);
    while (bytes > 0) {
      int mode = mode_.load(std::memory_order_acquire);
      if (mode == Stopped) {
        std::memset(out, 0, bytes);
        break;
      }
      const std::size_t run = std::min<std::size_t>(bytes, size_ - cursor);
      std::memcpy(out, memory_.get() + cursor, run);
      out += run;
      bytes -= run;
      cursor = static_cast<DWORD>((cursor + run) % size_);
      // At the end of a buffer played once it stops, unless a looping Play came in meanwhile.
      if (cursor == 0 && mode == Once) mode_.compare_exchange_strong(mode, Stopped, std::memory_order_acq_rel);
    }
    cursor_.store(cursor, std::memory_order_release);
  }

  const std::shared_ptr<OutputDevice> device_;  // held while the buffer lives
  const DWORD size_;
  const std::unique_ptr<std::uint8_t[]> memory_;
  std::unique_ptr<OutputStream> stream_;
  std::atomic<DWORD> cursor_{0};              // play cursor, written by the stream's thread only
  std::atomic<std::uint32_t> handedOver_{0};  // Unlocks so far
  enum PlayMode { Stopped, Once, Looping };
  std::atomic<int> mode_{Stopped};            // set by Play; Once turns Stopped at the end
  bool playing_ = false;                      // Play has been called: the stream runs
  bool lost_ = false;                         // the stream is gone: every later call reports it
};

}  // namespace

HRESULT CreateSecondaryBuffer(const std::shared_ptr<OutputDevice>& device, const WAVEFORMATEX& format, DWORD size,
                              IDirectSoundBuffer** buffer) {
  SoundBuffer* created = new (std::nothrow) SoundBuffer(device, size);
  if (created == nullptr || !created->HasMemory()) {
    if (created != nullptr) created->Release();
    return DSERR_OUTOFMEMORY;
  }
  const HRESULT opened = created->Open(format.nSamplesPerSec);
  if (opened < 0) {
    created->Release();
    return opened;
  }
  *buffer = created;
  return DS_OK;
}

}  // namespace win32
