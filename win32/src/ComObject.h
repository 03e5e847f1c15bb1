// The reference count of the stand-in's COM objects (the device and its buffers), written once:
// an object starts with the one reference that the call which made it hands out, AddRef and
// Release count it, and the last Release deletes the object.
#pragma once

#include <windows.h>

#include <atomic>

namespace win32 {

template <class Interface>
class ComObject : public Interface {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace win32
