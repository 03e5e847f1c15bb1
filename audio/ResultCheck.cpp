#include "audio/ResultCheck.h"

#include <cstdint>

namespace {

struct ResultMessage {
  std::uint32_t Code;  // the whole 32-bit result; nothing is masked off
  const char* Text;    // Windows-1252
};

// Codes by their published names; the numbers are written out so that the table does not
// depend on which of the names a platform header happens to declare.
constexpr ResultMessage ResultMessages[] = {
    {0x80004001, "The function called is not supported at this time."},                 // E_NOTIMPL
    {0x80004002, "The requested COM interface is not available."},                      // E_NOINTERFACE
    {0x80004005, "An undetermined error occurred inside the DirectSound subsystem."},   // E_FAIL
    {0x80040110, "The object does not support aggregation."},                           // CLASS_E_NOAGGREGATION
    {0x80070005, "Access is denied."},                                                  // E_ACCESSDENIED
    // The acute accent (0xB4 in Windows-1252) stands where an apostrophe would: it is the
    // text as the program has always shown it.
    {0x8007000E, "The DirectSound subsystem could not allocate sufficient memory to complete the caller\xB4s request."},  // E_OUTOFMEMORY
    {0x80070057, "An invalid parameter was passed to the returning function."},         // E_INVALIDARG
    {0x8878000A, "The request failed because resources, such as a priority level, were already in use by another caller."},  // DSERR_ALLOCATED
    {0x8878001E, "The control (volume, pan, and so forth) requested by the caller is not available."},  // DSERR_CONTROLUNAVAIL
    {0x88780032, "This function is not valid for the current state of this object."},  // DSERR_INVALIDCALL
    {0x88780046, "The caller does not have the priority level required for the function to succeed."},  // DSERR_PRIOLEVELNEEDED
    {0x88780064, "The specified wave format is not supported."},                        // DSERR_BADFORMAT
    {0x88780078, "No sound driver is available for use."},                              // DSERR_NODRIVER
    {0x88780082, "The object is already initialized."},                                 // DSERR_ALREADYINITIALIZED
    {0x88780096, "The buffer memory has been lost and must be restored."},              // DSERR_BUFFERLOST
    {0x887800A0, "Another application has a higher priority level, preventing this call from succeeding."},  // DSERR_OTHERAPPHASPRIO
    {0x887800AA, "The IDirectSound::Initialize method has not been called or has not been called successfully before other methods were called."},  // DSERR_UNINITIALIZED
    {0x887800B4, "Tried to create a DSBCAPS_CTRLFX buffer shorter than DSBSIZE_FX_MIN milliseconds."},  // DSERR_BUFFERTOOSMALL
    {0x887800BE, "Attempt to use DirectSound 8 functionality on an older DirectSound object."},  // DSERR_DS8_REQUIRED
    {0x887800C8, "A circular loop of send effects was detected."},                      // DSERR_SENDLOOP
    {0x887800D2, "The GUID specified in an audiopath file does not match a valid MIXIN buffer."},  // DSERR_BADSENDBUFFERGUID
    {0x887800DC, "The effects requested could not be found on the system, or they were found but in the wrong order, or in the wrong hardware/software locations."},  // DSERR_FXUNAVAILABLE
    {0x88781161, "The object requested was not found (numerically equal to DMUS_E_NOT_FOUND)."},  // DSERR_OBJECTNOTFOUND
};

constexpr const char* UnrecognizedText = "Unrecognized Error";

}  // namespace

const char* ResultText(HRESULT code) {
  const std::uint32_t bits = static_cast<std::uint32_t>(code);
  for (const ResultMessage& message : ResultMessages) {
    if (message.Code == bits) return message.Text;
  }
  return UnrecognizedText;
}

void CheckResult(HRESULT result) {
  if (result >= 0) return;
  // A null caption shows the system's default title; MB_OK is a single OK button, no icon.
  MessageBoxA(nullptr, ResultText(result), nullptr, MB_OK);
  ExitProcess(FailureExitCode);
}
