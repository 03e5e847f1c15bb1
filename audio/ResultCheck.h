// The check of every tested sound-device result, and the texts of the failures.
#pragma once

#include <windows.h>

constexpr UINT FailureExitCode = 1;  // the exit code of every early end of the program

// Returns at once when result is a success (sign bit clear); otherwise shows the result's text
// in a message box and ends the process with exit code 1.
void CheckResult(HRESULT result);

// The message text for a failure code: one of 23 texts, or "Unrecognized Error" for any other
// code. The texts are Windows-1252 (the ANSI code page of the message box).
const char* ResultText(HRESULT code);
