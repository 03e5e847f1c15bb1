// The result check: successes pass silently; a failure shows its text in a message box with
// the default caption and ends the process with exit code 1. The texts are byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "audio/ResultCheck.h"
#include "tests/audio/FakePlatform.h"

namespace {

class ResultCheck : public testing::Test {
 protected:
  void SetUp() override { ResetFake(); }
  void TearDown() override { ReleaseFake(); }
};

TEST_F(ResultCheck, SuccessCodesPassSilently) {
  for (HRESULT result : {HRESULT{0}, HRESULT{1}, HRESULT{0x7FFFFFFF}}) CheckResult(result);
  EXPECT_TRUE(Fake.Log.empty());
}

// Any result with the sign bit set is a failure, down to the two ends of the range.
TEST_F(ResultCheck, FailureShowsItsTextAndEndsWithExitCode1) {
  struct Case {
    std::uint32_t Result;
    const char* Text;
  };
  for (const Case& c : {Case{0x88780078, "No sound driver is available for use."},
                        Case{0x80000000, "Unrecognized Error"}, Case{0xFFFFFFFF, "Unrecognized Error"}}) {
    SCOPED_TRACE(c.Text);
    Fake.Log.clear();
    try {
      CheckResult(static_cast<HRESULT>(c.Result));
      ADD_FAILURE() << "CheckResult returned on a failure";
    } catch (const ProcessExit& exit) {
      EXPECT_EQ(exit.Code, 1u);
    }
    const std::vector<std::string> expected = {std::string("MessageBoxA null ") + c.Text + " (null) 0",
                                               "ExitProcess 1"};
    EXPECT_EQ(Fake.Log, expected);
  }
}

struct Message {
  std::uint32_t Code;
  const char* Text;
};

// Every code of the table, and codes near them that must get the default text.
const Message Messages[] = {
    {0x80004001, "The function called is not supported at this time."},
    {0x80004002, "The requested COM interface is not available."},
    {0x80004005, "An undetermined error occurred inside the DirectSound subsystem."},
    {0x80040110, "The object does not support aggregation."},
    {0x80070005, "Access is denied."},
    {0x8007000E, "The DirectSound subsystem could not allocate sufficient memory to complete the caller\xB4s request."},
    {0x80070057, "An invalid parameter was passed to the returning function."},
    {0x8878000A, "The request failed because resources, such as a priority level, were already in use by another caller."},
    {0x8878001E, "The control (volume, pan, and so forth) requested by the caller is not available."},
    {0x88780032, "This function is not valid for the current state of this object."},
    {0x88780046, "The caller does not have the priority level required for the function to succeed."},
    {0x88780064, "The specified wave format is not supported."},
    {0x88780078, "No sound driver is available for use."},
    {0x88780082, "The object is already initialized."},
    {0x88780096, "The buffer memory has been lost and must be restored."},
    {0x887800A0, "Another application has a higher priority level, preventing this call from succeeding."},
    {0x887800AA, "The IDirectSound::Initialize method has not been called or has not been called successfully before other methods were called."},
    {0x887800B4, "Tried to create a DSBCAPS_CTRLFX buffer shorter than DSBSIZE_FX_MIN milliseconds."},
    {0x887800BE, "Attempt to use DirectSound 8 functionality on an older DirectSound object."},
    {0x887800C8, "A circular loop of send effects was detected."},
    {0x887800D2, "The GUID specified in an audiopath file does not match a valid MIXIN buffer."},
    {0x887800DC, "The effects requested could not be found on the system, or they were found but in the wrong order, or in the wrong hardware/software locations."},
    {0x88781161, "The object requested was not found (numerically equal to DMUS_E_NOT_FOUND)."},
    {0x80004003, "Unrecognized Error"},  // E_POINTER is not in the table
    {0x88780079, "Unrecognized Error"},  // one bit away from DSERR_NODRIVER
    {0x08780078, "Unrecognized Error"},  // DSERR_NODRIVER without its sign bit: nothing is masked off
    {0x80000000, "Unrecognized Error"},
    {0xFFFFFFFF, "Unrecognized Error"},
};

TEST(ResultText, EveryCodeHasItsTextByteForByte) {
  for (const Message& message : Messages) {
    EXPECT_EQ(std::string(ResultText(static_cast<HRESULT>(message.Code))), message.Text)
        << std::hex << "code 0x" << message.Code;
  }
}

TEST(ResultText, OutOfMemoryTextHasTheAcuteAccentWhereAnApostropheWouldBe) {
  const std::string text = ResultText(static_cast<HRESULT>(0x8007000E));
  EXPECT_NE(text.find("caller\xB4s"), std::string::npos);
  EXPECT_EQ(text.find('\''), std::string::npos);
}

}  // namespace
