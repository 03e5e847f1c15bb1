// What the stand-in's sound device needs to know of its console.
#pragma once

#include <string>
#include <windows.h>

namespace win32 {

// True for the handle that FindWindowA gives for the console window.
bool IsConsoleWindow(HWND window);

// Windows-1252 text in the terminal's encoding (UTF-8 where the locale names no other).
std::string FromAnsiCodePage(const char* text);

}  // namespace win32
