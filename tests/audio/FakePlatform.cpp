/*
 * Records the program's platform, console and DirectSound calls as text lines in Fake.Log and
 * answers them from settings held in Fake. ResetFake restores whatever was bound before, clears
 * Fake, names the audio globals and binds again; ReleaseFake undoes the binding. From then on a
 * call reaches a recorder, which logs its arguments through Where, Text and Number, and the sound
 * methods then ask Take for a queued result. The device is reached as in the real platform: load
 * the module, get the creation function, create the device, then the buffer, whose bytes live in
 * Fake.Memory. The two halves at the end bind differently, by symbol and stream buffer on Linux
 * and by import table on Windows.
 */
#include "tests/audio/FakePlatform.h"

#include <cstring>
#include <iostream>
#include <streambuf>

#include "audio/SoundOutput.h"

FakePlatform Fake;

void BindFake();    // puts the recorders in place of the platform's functions
void UnbindFake();  // and the platform's back

namespace {

// Only the address of this object matters: it serves as the window handle, and Names maps it to
// "window", so Where can tell it from other handles.
char ConsoleWindowObject;
char SoundModuleObject;
// Never dereferenced, only compared: a write or cursor move that carries another handle shows up
// in the log as "other".
const HANDLE OutputHandle = reinterpret_cast<HANDLE>(INT_PTR{7});

void Record(const std::string& entry) { Fake.Log.push_back(entry); }

// A null pointer must be caught here, since building a std::string from one is undefined.
std::string Text(LPCSTR text) { return text == nullptr ? "(null)" : text; }

std::string Number(DWORD value) { return std::to_string(value); }

#ifndef _WIN32
// std::cout's buffer while a test runs: keeps the text and logs it at every flush.
class LoggingBuffer : public std::streambuf {
 protected:
  // The buffer has no put area, so a character put singly arrives here and waits in pending_ until
  // the next flush.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_ += static_cast<char>(c);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<std::size_t>(n));
    return n;
  }
  // One flush makes one log entry, however many insertions came before it; a flush with nothing
  // pending leaves no entry.
  int sync() override {
    if (!pending_.empty()) {
      Fake.Output += pending_;
      Record("cout " + pending_);
      pending_.clear();
    }
    return 0;
  }

 private:
  std::string pending_;
};

LoggingBuffer ConsoleBuffer;
// Null means that std::cout has its own buffer; UnbindFake relies on that to do nothing when
// nothing is bound.
std::streambuf* SavedBuffer = nullptr;
#endif

#ifdef _WIN32
// A method the program has no business calling: logged, so that a test that sees it fails.
HRESULT Unused(const char* method) {
  Record(std::string("unexpected ") + method);
  return E_NOTIMPL;
}
#endif

// Compares the 16 bytes as they lie in memory, so the integer fields of the GUID are listed low
// byte first, as on x86.
bool IsStreamBufferInterface(const GUID& guid) {
  const std::uint8_t expected[16] = {0x49, 0xA4, 0x25, 0x68, 0x24, 0x75, 0x82, 0x4D,
                                     0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E};
  return std::memcmp(&guid, expected, sizeof expected) == 0;
}

// Holds no state of its own: cursor, memory and queued results are in Fake, so ResetFake renews
// the buffer although the object is static.
class FakeBuffer final : public IDirectSoundBuffer8 {
 public:
  // The interface asked for affects only the log; whether the call succeeds depends on the queue.
  // A failure leaves *ppvObject untouched.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    Record(std::string("QueryInterface ") + (IsStreamBufferInterface(riid) ? "IID_IDirectSoundBuffer8" : "other") +
           " " + Fake.Where(ppvObject));
    const HRESULT result = Fake.Take("QueryInterface");
    if (result >= 0) *ppvObject = static_cast<IDirectSoundBuffer8*>(this);
    return result;
  }
  // Fixed counts, not a real reference count: the object is static, so nothing is destroyed
  // however often Release is called.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // Both cursors get the same value, and they are written whatever result is queued.
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override {
    Record("GetCurrentPosition " + Fake.Where(play) + " " + Fake.Where(write));
    *play = Fake.PlayCursor;
    *write = Fake.PlayCursor;
    return Fake.Take("GetCurrentPosition");
  }

  // Regions as DirectSound hands them out: from the offset towards the end, then from the start.
  HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD b1, LPVOID* p2, LPDWORD b2,
                                 DWORD flags) override {
    Record("Lock " + Number(offset) + " " + Number(bytes) + " " + Fake.Where(p1) + " " + Fake.Where(b1) + " " +
           Fake.Where(p2) + " " + Fake.Where(b2) + " " + Number(flags));
    // The entry is already logged at this point, so a failed Lock is still seen; its four outputs
    // keep their earlier values.
    const HRESULT result = Fake.Take("Lock");
    if (result < 0) return result;
    const DWORD size = static_cast<DWORD>(Fake.Memory.size());
    // With this flag offset and bytes are ignored, though the log still shows them.
    if ((flags & DSBLOCK_ENTIREBUFFER) != 0) {
      *p1 = Fake.Memory.data();
      *b1 = size;
      *p2 = Fake.SecondRegionOnEntireLock ? Fake.SecondRegion.data() : nullptr;
      *b2 = Fake.SecondRegionOnEntireLock ? static_cast<DWORD>(Fake.SecondRegion.size()) : 0;
      return result;
    }
    // With a buffer of 1000 bytes, offset 900 and 300 bytes, first is 100: region one is bytes 900
    // to 999 and region two the 200 bytes from the start. With 100 bytes the request just fits, so
    // region two is null with length 0. offset and bytes must not exceed the buffer size: the
    // subtraction is unsigned, and the second length is not checked against the memory.
    const DWORD first = bytes < size - offset ? bytes : size - offset;
    *p1 = Fake.Memory.data() + offset;
    *b1 = first;
    *p2 = bytes > first ? Fake.Memory.data() : nullptr;
    *b2 = bytes - first;
    return result;
  }

  HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) override {
    Record("Play " + Number(reserved) + " " + Number(priority) + " " + Number(flags));
    return Fake.Take("Play");
  }

  HRESULT STDMETHODCALLTYPE Unlock(LPVOID p1, DWORD b1, LPVOID p2, DWORD b2) override {
    // Regions are logged by position, such as "buffer+900", so a test can see whether those handed
    // out by Lock come back with their lengths.
    Record("Unlock " + Fake.Where(p1) + " " + Number(b1) + " " + Fake.Where(p2) + " " + Number(b2));
    return Fake.Take("Unlock");
  }

#ifdef _WIN32
  // The rest of the real interface, which the program never calls.
  HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS) override { return Unused("GetCaps"); }
  HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return Unused("GetFormat"); }
  HRESULT STDMETHODCALLTYPE GetVolume(LPLONG) override { return Unused("GetVolume"); }
  HRESULT STDMETHODCALLTYPE GetPan(LPLONG) override { return Unused("GetPan"); }
  HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD) override { return Unused("GetFrequency"); }
  HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD) override { return Unused("GetStatus"); }
  HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return Unused("Initialize"); }
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD) override { return Unused("SetCurrentPosition"); }
  HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX) override { return Unused("SetFormat"); }
  HRESULT STDMETHODCALLTYPE SetVolume(LONG) override { return Unused("SetVolume"); }
  HRESULT STDMETHODCALLTYPE SetPan(LONG) override { return Unused("SetPan"); }
  HRESULT STDMETHODCALLTYPE SetFrequency(DWORD) override { return Unused("SetFrequency"); }
  HRESULT STDMETHODCALLTYPE Stop() override { return Unused("Stop"); }
  HRESULT STDMETHODCALLTYPE Restore() override { return Unused("Restore"); }
  HRESULT STDMETHODCALLTYPE SetFX(DWORD, LPDSEFFECTDESC, LPDWORD) override { return Unused("SetFX"); }
  HRESULT STDMETHODCALLTYPE AcquireResources(DWORD, DWORD, LPDWORD) override { return Unused("AcquireResources"); }
  HRESULT STDMETHODCALLTYPE GetObjectInPath(REFGUID, DWORD, REFGUID, LPVOID*) override {
    return Unused("GetObjectInPath");
  }
#endif
};

FakeBuffer TheBuffer;

class FakeDevice final : public IDirectSound8 {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                                              LPUNKNOWN outer) override {
    Record("CreateSoundBuffer " + Fake.Where(desc) + " " + Fake.Where(buffer) + " " + Fake.Where(outer));
    // Copied before the result is taken, so a test can inspect the request even when creation is
    // made to fail.
    Fake.DescAtCall = *desc;
    // The copied descriptor still points at the caller's format, which may change later; hence the
    // copy of the format itself. With a null pointer FormatAtCall keeps its earlier value.
    if (desc->lpwfxFormat != nullptr) Fake.FormatAtCall = *desc->lpwfxFormat;
    const HRESULT result = Fake.Take("CreateSoundBuffer");
    if (result < 0) return result;
    // Bytes the program has not written stay 0xEE, which tells them from silence written as zeros.
    // Creating a buffer again replaces the contents, and pointers from an earlier Lock may no
    // longer be valid.
    Fake.Memory.assign(desc->dwBufferBytes, 0xEE);
    Fake.SecondRegion.assign(16, 0xEE);
#ifdef _WIN32
    // In the real headers the buffer-8 interface is no kind of the buffer interface but repeats
    // its methods, in the same places of the method table: the one object serves as both, as a
    // COM object does.
    *buffer = reinterpret_cast<IDirectSoundBuffer*>(static_cast<IDirectSoundBuffer8*>(&TheBuffer));
#else
    *buffer = &TheBuffer;
#endif
    return result;
  }

  HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override {
    Record("GetCaps " + Fake.Where(caps));
    // Taken before the rate is filled in, so it shows what the caller had put in the structure.
    Fake.CapsAtCall = *caps;
    const HRESULT result = Fake.Take("GetCaps");
    // The one field set here; the others stay as the caller passed them, and after a failure this
    // one does too.
    if (result >= 0) caps->dwMaxSecondarySampleRate = Fake.MaxRate;
    return result;
  }

  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override {
    Record("SetCooperativeLevel " + Fake.Where(window) + " " + Number(level));
    return Fake.Take("SetCooperativeLevel");
  }

#ifdef _WIN32
  // The rest of the real interface, which the program never calls.
  HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER) override {
    return Unused("DuplicateSoundBuffer");
  }
  HRESULT STDMETHODCALLTYPE Compact() override { return Unused("Compact"); }
  HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD) override { return Unused("GetSpeakerConfig"); }
  HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD) override { return Unused("SetSpeakerConfig"); }
  HRESULT STDMETHODCALLTYPE Initialize(LPCGUID) override { return Unused("Initialize"); }
  HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD) override { return Unused("VerifyCertification"); }
#endif
};

FakeDevice TheDevice;

// The program gets this address from FakeGetProcAddress. On failure *sound is not written.
HRESULT WINAPI FakeDirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* sound, LPUNKNOWN outer) {
  Record("DirectSoundCreate8 " + Fake.Where(device) + " " + Fake.Where(sound) + " " + Fake.Where(outer));
  const HRESULT result = Fake.Take("DirectSoundCreate8");
  if (result >= 0) *sound = &TheDevice;
  return result;
}

}  // namespace

// Results leave the queue in the order they were put in. With one failure queued for "Play", the
// first Play fails and the next gives DS_OK. The key must be spelled exactly as the method passes
// it, otherwise the queued result is never used.
HRESULT FakePlatform::Take(const std::string& method) {
  std::deque<HRESULT>& queue = Results[method];
  if (queue.empty()) return DS_OK;
  const HRESULT result = queue.front();
  queue.pop_front();
  return result;
}

std::string FakePlatform::Where(const void* p) const {
  if (p == nullptr) return "null";
  // Names go first and match by exact address only: a pointer into the middle of a named structure
  // is not found here.
  if (const auto name = Names.find(p); name != Names.end()) return name->second;
  const std::uint8_t* byte = static_cast<const std::uint8_t*>(p);
  // The end is included, so a pointer just past the last byte of a 1000-byte buffer reads
  // "buffer+1000" rather than "other".
  if (!Memory.empty() && byte >= Memory.data() && byte <= Memory.data() + Memory.size()) {
    return "buffer+" + std::to_string(byte - Memory.data());
  }
  if (!SecondRegion.empty() && byte >= SecondRegion.data() && byte <= SecondRegion.data() + SecondRegion.size()) {
    return "second+" + std::to_string(byte - SecondRegion.data());
  }
  return "other";
}

void ResetFake() {
  // Must come before Fake is cleared. On Linux it flushes text still pending into the old log, so
  // it cannot leak into the next test, and it restores the stream's own buffer, which a second
  // BindFake would otherwise lose by saving ConsoleBuffer in its place.
  ReleaseFake();
  Fake = FakePlatform{};
  Fake.Names = {
      {&ConsoleWindowObject, "window"},  {&SoundDevice, "&SoundDevice"},   {&SecondaryBuffer, "&SecondaryBuffer"},
      {&StreamBuffer, "&StreamBuffer"},  {&DeviceCaps, "&DeviceCaps"},     {&BufferDesc, "&BufferDesc"},
      {&WaveFormat, "&WaveFormat"},      {&AudioPtr1, "&AudioPtr1"},       {&AudioBytes1, "&AudioBytes1"},
      {&AudioPtr2, "&AudioPtr2"},        {&AudioBytes2, "&AudioBytes2"},
  };
  BindFake();
}

void ReleaseFake() { UnbindFake(); }

namespace {

BOOL WINAPI FakeSetConsoleTitleA(LPCSTR title) {
  Record("SetConsoleTitleA " + Text(title));
  // Without a console the attempt is logged, but the title stays as it was, so a later FindWindowA
  // finds nothing either.
  if (!Fake.HasConsole) return FALSE;
  Fake.Title = title;
  return TRUE;
}

HWND WINAPI FakeFindWindowA(LPCSTR className, LPCSTR windowName) {
  Record("FindWindowA " + Text(className) + " " + Text(windowName));
  // The null test has to precede the comparison, since a std::string cannot be compared with a
  // null pointer. The class name plays no part in the match.
  if (!Fake.HasConsole || windowName == nullptr || Fake.Title != windowName) return nullptr;
  return reinterpret_cast<HWND>(&ConsoleWindowObject);
}

// Returns at once, so a test spends no real time waiting and reads the requested delays from the
// log.
void WINAPI FakeSleep(DWORD milliseconds) { Record("Sleep " + Number(milliseconds)); }

// Leaves no log entry, unlike its neighbours.
HANDLE WINAPI FakeGetStdHandle(DWORD which) { return which == STD_OUTPUT_HANDLE ? OutputHandle : INVALID_HANDLE_VALUE; }

BOOL WINAPI FakeSetConsoleCursorPosition(HANDLE output, COORD position) {
  Record("SetConsoleCursorPosition " + std::string(output == OutputHandle ? "stdout" : "other") + " " +
         std::to_string(position.X) + " " + std::to_string(position.Y));
  return TRUE;
}

// Opens no dialog and answers as if OK had been pressed, so a test is not held up.
int WINAPI FakeMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  Record("MessageBoxA " + Fake.Where(owner) + " " + Text(text) + " " + Text(caption) + " " + Number(type));
  return IDOK;
}

HMODULE WINAPI FakeLoadLibraryA(LPCSTR name) {
  Record("LoadLibraryA " + Text(name));
  return reinterpret_cast<HMODULE>(&SoundModuleObject);
}

// Gives the same function for any module and name; a wrong one shows only in the log.
FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  Record(std::string("GetProcAddress ") + (module == reinterpret_cast<HMODULE>(&SoundModuleObject) ? "DSound.dll" : "other") +
         " " + Text(name));
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&FakeDirectSoundCreate8));
}

[[noreturn]] void WINAPI FakeExitProcess(UINT code) {
  Record("ExitProcess " + Number(code));
  // Throwing keeps the promise not to return while leaving the test program alive. The exception
  // unwinds through the program's code up to ExitCodeOf, so a noexcept function on the way would
  // terminate the test, and a catch-all handler would swallow the exit.
  throw ProcessExit{code};
}

void WINAPI FakeGetSystemTimeAsFileTime(LPFILETIME time) {
  Record("GetSystemTimeAsFileTime");
  // The 64-bit time is split into halves: 0x100000002 gives low 2 and high 1.
  time->dwLowDateTime = static_cast<DWORD>(Fake.SystemTime);
  time->dwHighDateTime = static_cast<DWORD>(Fake.SystemTime >> 32);
}

}  // namespace

#ifndef _WIN32

// On Linux the program links these in place of the stand-in.
extern "C" {
// These definitions hold for the whole run of the test program; on Linux BindFake and UnbindFake
// switch only the stream.
BOOL WINAPI SetConsoleTitleA(LPCSTR title) { return FakeSetConsoleTitleA(title); }
HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName) { return FakeFindWindowA(className, windowName); }
void WINAPI Sleep(DWORD milliseconds) { FakeSleep(milliseconds); }
void WINAPI GetSystemTimeAsFileTime(LPFILETIME time) { FakeGetSystemTimeAsFileTime(time); }
HANDLE WINAPI GetStdHandle(DWORD which) { return FakeGetStdHandle(which); }
BOOL WINAPI SetConsoleCursorPosition(HANDLE output, COORD position) { return FakeSetConsoleCursorPosition(output, position); }
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return FakeMessageBoxA(owner, text, caption, type);
}
HMODULE WINAPI LoadLibraryA(LPCSTR name) { return FakeLoadLibraryA(name); }
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) { return FakeGetProcAddress(module, name); }
void WINAPI ExitProcess(UINT code) { FakeExitProcess(code); }
}  // extern "C"

void BindFake() { SavedBuffer = std::cout.rdbuf(&ConsoleBuffer); }

void UnbindFake() {
  if (SavedBuffer == nullptr) return;
  // Must precede the swap: the flush goes to the buffer in place, and afterwards the pending text
  // would stay in ConsoleBuffer until a later test flushed it into its own log.
  std::cout.flush();
  std::cout.rdbuf(SavedBuffer);
  SavedBuffer = nullptr;
}

#else

// On Windows the program calls the real KERNEL32 and USER32 through the import table of the
// test program, which the loader filled; while a test runs, the fake points the entries of the
// functions it stands for at its recorders, and puts the loader's back afterwards. The entries
// have the linker's names: __imp_ and the name, and on 32-bit Windows __imp__, the name, @ and
// the bytes of the arguments.
#ifdef __i386__
#define VELLOMAR_IMPORT_ENTRY(name, argumentBytes) __asm__("__imp__" #name "@" #argumentBytes)
#else
// Names are undecorated here, so argumentBytes goes unused; the list still carries it for the
// 32-bit form.
#define VELLOMAR_IMPORT_ENTRY(name, argumentBytes) __asm__("__imp_" #name)
#endif
// A function added here gets both its entry declaration and its row in Entries, and needs a
// recorder called Fake plus its name. The number is its argument size on 32-bit Windows:
// SetConsoleCursorPosition takes a 4-byte handle and a 4-byte COORD, so 8.
#define VELLOMAR_FAKE_IMPORTS(X)                                                                \
  X(SetConsoleTitleA, 4) X(FindWindowA, 8) X(Sleep, 4) X(GetSystemTimeAsFileTime, 4)             \
  X(GetStdHandle, 4) X(SetConsoleCursorPosition, 8) X(WriteFile, 20) X(MessageBoxA, 16)           \
  X(LoadLibraryA, 4) X(GetProcAddress, 8) X(ExitProcess, 4)

#define VELLOMAR_DECLARE_ENTRY(name, bytes) \
  extern "C" decltype(&::name) ImportOf##name VELLOMAR_IMPORT_ENTRY(name, bytes);
VELLOMAR_FAKE_IMPORTS(VELLOMAR_DECLARE_ENTRY)
#undef VELLOMAR_DECLARE_ENTRY

namespace {

// The console's stream writes its text with WriteFile: each write is one flush of the stream.
BOOL WINAPI FakeWriteFile(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) {
  // Built with the length, because the data of a write need not end in a null character.
  const std::string text(static_cast<const char*>(data), bytes);
  // FakeGetStdHandle gave out OutputHandle, so the console's writes carry it. Others are logged
  // and refused, and *written is left alone.
  if (file != OutputHandle || overlapped != nullptr) {
    Record("WriteFile other " + text);
    return FALSE;
  }
  Fake.Output += text;
  Record("cout " + text);
  *written = bytes;
  return TRUE;
}

struct ImportEntry {
  void** Entry;  // the entry in the import table
  void* Real;    // what the loader put there
  void* Stand;   // the recorder
};

// The static_cast makes the compiler check that the recorder has the signature of the function it
// stands for; the reinterpret_cast alone would accept a mismatch.
#define VELLOMAR_ENTRY(name, bytes)                                                         \
  ImportEntry{reinterpret_cast<void**>(&ImportOf##name), nullptr,                            \
              reinterpret_cast<void*>(static_cast<decltype(&::name)>(&Fake##name))},
ImportEntry Entries[] = {VELLOMAR_FAKE_IMPORTS(VELLOMAR_ENTRY)};
#undef VELLOMAR_ENTRY

bool Bound = false;

// The import table may lie in read-only memory, so the page is made writable for the one store and
// then given its former protection. The second call reuses the variable because VirtualProtect
// fails without a place for the old value.
void Point(void** entry, void* target) {
  DWORD protection;
  VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection);
  *entry = target;
  VirtualProtect(entry, sizeof *entry, protection, &protection);
}

}  // namespace

void BindFake() {
  for (ImportEntry& e : Entries) {
    // Saved only once: if binding were repeated, the entry would already hold the recorder, and
    // saving that would lose the loader's address.
    if (e.Real == nullptr) e.Real = *e.Entry;
    Point(e.Entry, e.Stand);
  }
  Bound = true;
}

void UnbindFake() {
  // Before the first BindFake the Real fields are null, and writing them back would leave the
  // import table pointing nowhere.
  if (!Bound) return;
  for (ImportEntry& e : Entries) Point(e.Entry, e.Real);
  Bound = false;
}

#endif
