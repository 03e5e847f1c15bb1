// The fake platform of the result check's tests, for the Windows build. There the program calls
// MessageBoxA and ExitProcess as the real user32 and kernel32 export them, through the import
// table of the executable; this fake points those two entries of the test program's own table
// at recorders that log each call as the fake platform of the Linux build does, and the
// recording ExitProcess throws ProcessExit, so that a test sees the end of the process. Only
// what the result check's tests use is here: the rest of the platform is the real one.
#include <string>

#include "tests/audio/FakePlatform.h"

// The test program's import table entries of the two functions, as the linker names them.
extern "C" decltype(&MessageBoxA) __imp_MessageBoxA;
extern "C" decltype(&ExitProcess) __imp_ExitProcess;

FakePlatform Fake;

namespace {

decltype(&MessageBoxA) RealMessageBox = nullptr;  // the entries as the loader filled them
decltype(&ExitProcess) RealExitProcess = nullptr;

std::string Text(LPCSTR text) { return text == nullptr ? "(null)" : text; }

int WINAPI RecordMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  Fake.Log.push_back("MessageBoxA " + Fake.Where(owner) + " " + Text(text) + " " + Text(caption) + " " +
                     std::to_string(type));
  return IDOK;
}

void WINAPI RecordExitProcess(UINT code) {
  Fake.Log.push_back("ExitProcess " + std::to_string(code));
  throw ProcessExit{code};
}

template <typename Entry>
void PointEntry(Entry& entry, Entry target) {
  DWORD protection;
  VirtualProtect(&entry, sizeof entry, PAGE_READWRITE, &protection);
  entry = target;
  VirtualProtect(&entry, sizeof entry, protection, &protection);
}

}  // namespace

std::string FakePlatform::Where(const void* p) const {
  if (p == nullptr) return "null";
  const auto name = Names.find(p);
  return name == Names.end() ? "other" : name->second;
}

void ResetFake() {
  Fake = FakePlatform{};
  if (RealMessageBox == nullptr) {
    RealMessageBox = __imp_MessageBoxA;
    RealExitProcess = __imp_ExitProcess;
  }
  PointEntry(__imp_MessageBoxA, &RecordMessageBox);
  PointEntry(__imp_ExitProcess, &RecordExitProcess);
}

void ReleaseFake() {
  PointEntry(__imp_MessageBoxA, RealMessageBox);
  PointEntry(__imp_ExitProcess, RealExitProcess);
}
