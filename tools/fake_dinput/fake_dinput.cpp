// A dinput.dll that fails one step of the input devices' start-up for real: placed beside
// quovix.exe (with the dinput=n override), QUOVIX_FAKE_DINPUT_FAIL picks the step
//   0  DirectInputCreateA            1  the keyboard's CreateDevice
//   2  the keyboard's SetDataFormat  3  the keyboard's SetCooperativeLevel
// and each failure returns 0x80040000 + step. Every object's last Release is written to
// fake_dinput.log in the working directory, so a test can see what was given back.
#include <windows.h>

#include <dinput.h>

#include <cstdio>
#include <cstdlib>

namespace {

// An unset or empty variable makes GetEnvironmentVariableA return 0, and atoi gives 0 for text
// that does not start with a number; both mean step 0, so without a choice DirectInputCreateA
// itself fails. A number outside 0 to 3, such as 7, matches no test below and every step succeeds.
int FailStep() {
  char value[16] = {};
  if (!GetEnvironmentVariableA("QUOVIX_FAKE_DINPUT_FAIL", value, sizeof value)) return 0;
  return std::atoi(value);
}

// The sum is made unsigned and then cast, so step 2 gives 0x80040002, whose top bit makes FAILED()
// true.
HRESULT StepError(int step) { return HRESULT(0x80040000u + unsigned(step)); }

// Opening and closing the file for each line puts the line on disk before the caller goes on.
// Append mode keeps the lines of earlier runs, so a test that counts lines has to start without
// the file. When the file cannot be opened the line is dropped.
void Log(const char* line) {
  if (FILE* f = std::fopen("fake_dinput.log", "a")) {
    std::fprintf(f, "%s\n", line);
    std::fclose(f);
  }
}

// Starts with one reference, which belongs to the caller of CreateDevice. It must come from new,
// since the last Release deletes it.
struct FakeKeyboard final : IDirectInputDeviceA {
  LONG refs = 1;
  int fail;
  explicit FakeKeyboard(int failStep) : fail(failStep) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
  ULONG STDMETHODCALLTYPE Release() override {
    if (--refs > 0) return ULONG(refs);
    Log("release keyboard");
    delete this;
    return 0;
  }
  HRESULT STDMETHODCALLTYPE GetCapabilities(LPDIDEVCAPS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA, LPVOID, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, LPDIPROPHEADER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID, LPCDIPROPHEADER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Acquire() override { return DI_OK; }
  HRESULT STDMETHODCALLTYPE Unacquire() override { return DI_OK; }
  // Says "not acquired" even after Acquire returned DI_OK and leaves the buffer untouched, so the
  // caller gets no key state from here.
  HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD, LPVOID) override { return DIERR_NOTACQUIRED; }
  HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD, LPDIDEVICEOBJECTDATA, LPDWORD, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT) override {
    return fail == 2 ? StepError(2) : DI_OK;
  }
  HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD) override {
    return fail == 3 ? StepError(3) : DI_OK;
  }
  HRESULT STDMETHODCALLTYPE GetObjectInfo(LPDIDEVICEOBJECTINSTANCEA, DWORD, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPDIDEVICEINSTANCEA) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
};

struct FakeInput final : IDirectInputA {
  LONG refs = 1;
  int fail;
  explicit FakeInput(int failStep) : fail(failStep) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
  ULONG STDMETHODCALLTYPE Release() override {
    if (--refs > 0) return ULONG(refs);
    Log("release directinput");
    delete this;
    return 0;
  }
  // The GUID is not looked at, so a request for another device gets a keyboard too. The keyboard
  // takes no reference on this object, which leaves the order of the two release lines in the log
  // to the program's own Release calls.
  HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID, LPDIRECTINPUTDEVICEA* out, LPUNKNOWN) override {
    *out = nullptr;
    if (fail == 1) return StepError(1);
    *out = new FakeKeyboard(fail);
    return DI_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumDevices(DWORD, LPDIENUMDEVICESCALLBACKA, LPVOID, DWORD) override {
    return DI_OK;  // no joystick attached
  }
  HRESULT STDMETHODCALLTYPE GetDeviceStatus(REFGUID) override { return DI_OK; }
  HRESULT STDMETHODCALLTYPE RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD) override { return DI_OK; }
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DirectInputCreateA(HINSTANCE, DWORD,
                                                                   LPDIRECTINPUTA* out,
                                                                   LPUNKNOWN) {
  // Read anew at each call and then copied from object to object, so a change of the variable
  // takes effect at the next DirectInputCreateA and not on live objects.
  const int fail = FailStep();
  *out = nullptr;
  if (fail == 0) return StepError(0);
  *out = new FakeInput(fail);
  return DI_OK;
}
