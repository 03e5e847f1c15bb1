// The sound library DSound.dll, found by LoadLibraryA and GetProcAddress as on Windows; its one
// entry is this stand-in's DirectSoundCreate8. No other library is known.

#include <strings.h>

#include <cstring>
#include <dsound.h>

namespace {

char SoundModule;  // the module handle of DSound.dll is its address

// The file name without its folder: "C:\Windows\System32\dsound.dll" is "dsound.dll".
const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') base = p + 1;
  }
  return base;
}

}  // namespace

extern "C" {

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  if (lpLibFileName == nullptr) return nullptr;
  const char* name = BaseName(lpLibFileName);
  if (strcasecmp(name, "dsound.dll") != 0 && strcasecmp(name, "dsound") != 0) return nullptr;
  return reinterpret_cast<HMODULE>(&SoundModule);
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (hModule != reinterpret_cast<HMODULE>(&SoundModule) || lpProcName == nullptr) return nullptr;
  if (std::strcmp(lpProcName, "DirectSoundCreate8") != 0) return nullptr;
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&DirectSoundCreate8));
}

}  // extern "C"
