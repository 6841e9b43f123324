// Windows' timing under Wine (see windows_timing_win.h).
//
// Retrace: with QUOVIX_D3D9_RETRACE=<Hz> (or the cue "retrace <Hz>"; "retrace off" ends it;
// fractions allowed, e.g. 59.94)
// a Present of a device created or reset with PresentationInterval ONE or DEFAULT returns at
// the next point of a grid of that rate, as a Present that waits for the vertical retrace
// does; IMMEDIATE returns at once.
//
// Timer: with QUOVIX_D3D9_TIMER=windows (or the cue "timer windows"; "timer wine" ends it)
// the program's own Sleep, WaitForSingleObject, WaitForMultipleObjects and
// MsgWaitForMultipleObjects calls with a finite non-zero time-out end their time-out on the
// next tick of Windows' default timer (15.625 ms), unless a timeBeginPeriod is in force, in
// which case the tick is the smallest period asked (1 ms: Wine's own resolution, nothing
// stretched). A wait that its object ends comes back at once, as on Windows. Only the calls
// of the main module are patched; the libraries' own waits are left alone.
//
// Slow writes: with QUOVIX_SLOW_WRITE_MS=<ms> the program's AVIStreamWrite (AVIFIL32) and
// mmioWrite (WINMM) calls each take that long before they write, and with
// QUOVIX_SLOW_STALL_MS=<ms> and QUOVIX_SLOW_STALL_EVERY=<n> every n-th call of each function
// takes the stall's time instead: a slow disk, a disk spinning up, a virus scanner, a slow
// codec. The time is slept with NtDelayExecution, which the timer emulation leaves alone.
// The cue "writes hold" makes every such call wait (before it writes) until the cue
// "writes go": a disk that stands still for as long as a test needs. Counters of the calls
// are in the log line "slow ..." (at the "stats" cue and at the end).
//
// Log lines (d3d9_proxy.log):
//   timing retrace=<Hz|off> timer=<windows|wine>     at load and after each switching cue
//   period begin <ms> | period end <ms>              the program's timeBeginPeriod/EndPeriod
//   stats <when> presents=<n> waited=<n> waits=<n> stretched=<n> fine_ms=<n> run_ms=<n>
//         retraces=<n> late=<n>
//     once a second from Present ("run"), at the cue "stats" ("cue") and at the device's
//     final release ("end"): Presents made, those
//     that waited for an emulated retrace, the program's timed waits (finite, non-zero),
//     those stretched to a coarse tick, the time a period of 1 ms was in force, the time
//     since the proxy was loaded, the emulated retraces since then (0 with the retrace off),
//     and the Presents called more than one and a half retrace periods after the one before
//     (while the retrace is on).
#include "windows_timing_win.h"

#include <mmsystem.h>
#include <d3d9.h>
#include <vfw.h>

#include <cstdint>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t DefaultTickUs = 15625;
constexpr int MaxPeriodMs = 16;

using SleepFn = VOID(WINAPI*)(DWORD);
using WaitOneFn = DWORD(WINAPI*)(HANDLE, DWORD);
using WaitManyFn = DWORD(WINAPI*)(DWORD, const HANDLE*, BOOL, DWORD);
using MsgWaitFn = DWORD(WINAPI*)(DWORD, const HANDLE*, BOOL, DWORD, DWORD);
using PeriodFn = MMRESULT(WINAPI*)(UINT);
using DelayFn = LONG(WINAPI*)(BOOLEAN, const LARGE_INTEGER*);

SleepFn realSleep = nullptr;
WaitOneFn realWaitOne = nullptr;
WaitManyFn realWaitMany = nullptr;
MsgWaitFn realMsgWait = nullptr;
PeriodFn realBeginPeriod = nullptr;
PeriodFn realEndPeriod = nullptr;
DelayFn delayExecution = nullptr;
using StreamWriteFn = HRESULT(WINAPI*)(PAVISTREAM, LONG, LONG, LPVOID, LONG, DWORD, LONG*, LONG*);
using MmioWriteFn = LONG(WINAPI*)(HMMIO, const char*, LONG);
StreamWriteFn realStreamWrite = nullptr;
MmioWriteFn realMmioWrite = nullptr;

// Slow writes (0: off), read once at load.
LONG slowWriteMs = 0, slowStallMs = 0, slowStallEvery = 0;
bool slowWrites = false;          // any of the three asked for: the write calls are patched
volatile LONG writesHeld = 0;     // the cue "writes hold"
volatile LONG streamWrites = 0, mmioWrites = 0, slowStalls = 0;

int64_t frequency = 1;
int64_t loadedAt = 0;

volatile LONG retraceMilliHz = 0;   // 0: Present does not wait
volatile LONG windowsTimer = 0;     // 1: default resolution unless a period is in force
UINT presentInterval = D3DPRESENT_INTERVAL_ONE;

// Periods asked by the program and not yet ended, by length in ms (1..MaxPeriodMs).
CRITICAL_SECTION periodLock;
LONG periods[MaxPeriodMs + 1] = {};
int64_t fineSince = 0;   // while a 1 ms period is in force: since when
int64_t fineTicks = 0;   // the time of earlier spans

volatile LONG presents = 0, waited = 0, waits = 0, stretched = 0, late = 0;
int64_t lastPresentAt = 0;  // main thread: the previous Present's call
int64_t statsLoggedAt = 0;

int64_t Now() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

int64_t Ms(int64_t ticks) { return ticks * 1000 / frequency; }

// The resolution in force, in microseconds.
int64_t TickUs() {
  EnterCriticalSection(&periodLock);
  int64_t us = DefaultTickUs;
  for (int ms = 1; ms <= MaxPeriodMs; ms++) {
    if (periods[ms] > 0) {
      us = ms * 1000;
      break;
    }
  }
  LeaveCriticalSection(&periodLock);
  return us;
}

// Waits until counter value `until` (precisely where ntdll's delay is found).
void WaitUntil(int64_t until) {
  const int64_t left = until - Now();
  if (left <= 0) return;
  if (delayExecution) {
    LARGE_INTEGER relative;
    relative.QuadPart = -(left * 10000000 / frequency);  // 100 ns units, negative: relative
    delayExecution(FALSE, &relative);
  } else {
    realSleep(DWORD((left * 1000 + frequency - 1) / frequency));
  }
}

// The counter value at which a time-out of `ms` from now ends: on the next tick of the
// resolution in force after its due time. Ticks lie on a grid of the counter itself.
int64_t TimeoutEnd(DWORD ms, int64_t now, bool& stretchedOut) {
  const int64_t due = now + int64_t(ms) * frequency / 1000;
  stretchedOut = false;
  if (!windowsTimer) return due;
  const int64_t us = TickUs();
  if (us <= 1000) return due;
  const int64_t tick = us * frequency / 1000000;
  stretchedOut = true;
  return (due + tick - 1) / tick * tick;
}

DWORD Stretch(DWORD ms) {
  if (ms == 0 || ms == INFINITE) return ms;
  InterlockedIncrement(&waits);
  const int64_t now = Now();
  bool coarse;
  const int64_t end = TimeoutEnd(ms, now, coarse);
  if (!coarse) return ms;
  InterlockedIncrement(&stretched);
  return DWORD((end - now) * 1000 / frequency + 1);  // ends at the tick, not before it
}

VOID WINAPI HookSleep(DWORD ms) {
  if (ms == 0 || ms == INFINITE) return realSleep(ms);
  InterlockedIncrement(&waits);
  const int64_t now = Now();
  bool coarse;
  const int64_t end = TimeoutEnd(ms, now, coarse);
  if (!coarse) return realSleep(ms);
  InterlockedIncrement(&stretched);
  WaitUntil(end);
}

DWORD WINAPI HookWaitOne(HANDLE h, DWORD ms) { return realWaitOne(h, Stretch(ms)); }

DWORD WINAPI HookWaitMany(DWORD n, const HANDLE* hs, BOOL all, DWORD ms) {
  return realWaitMany(n, hs, all, Stretch(ms));
}

DWORD WINAPI HookMsgWait(DWORD n, const HANDLE* hs, BOOL all, DWORD ms, DWORD mask) {
  return realMsgWait(n, hs, all, Stretch(ms), mask);
}

void NoteFineChange(bool wasFine, bool isFine) {
  if (wasFine == isFine) return;
  const int64_t now = Now();
  if (isFine) {
    fineSince = now;
  } else {
    fineTicks += now - fineSince;
  }
}

bool FineLocked() { return periods[1] > 0; }

MMRESULT WINAPI HookBeginPeriod(UINT ms) {
  const MMRESULT r = realBeginPeriod(ms);
  if (r == TIMERR_NOERROR && ms >= 1 && ms <= MaxPeriodMs) {
    EnterCriticalSection(&periodLock);
    const bool was = FineLocked();
    periods[ms]++;
    NoteFineChange(was, FineLocked());
    LeaveCriticalSection(&periodLock);
  }
  ProxyLog("period begin %u", ms);
  return r;
}

MMRESULT WINAPI HookEndPeriod(UINT ms) {
  const MMRESULT r = realEndPeriod(ms);
  if (ms >= 1 && ms <= MaxPeriodMs) {
    EnterCriticalSection(&periodLock);
    const bool was = FineLocked();
    if (periods[ms] > 0) periods[ms]--;
    NoteFineChange(was, FineLocked());
    LeaveCriticalSection(&periodLock);
  }
  ProxyLog("period end %u", ms);
  return r;
}

void Delay(LONG ms) {
  if (delayExecution) {
    LARGE_INTEGER relative;
    relative.QuadPart = -int64_t(ms) * 10000;
    delayExecution(FALSE, &relative);
  } else {
    realSleep(DWORD(ms));
  }
}

// Sleeps the slow write's time for the count-th call of a function (from 1).
void SlowWrite(LONG count) {
  while (writesHeld) Delay(2);
  LONG ms = slowWriteMs;
  if (slowStallEvery > 0 && count % slowStallEvery == 0) {
    ms = slowStallMs;
    InterlockedIncrement(&slowStalls);
  }
  if (ms > 0) Delay(ms);
}

HRESULT WINAPI HookStreamWrite(PAVISTREAM stream, LONG start, LONG samples, LPVOID buffer,
                               LONG bytes, DWORD flags, LONG* samplesWritten, LONG* bytesWritten) {
  SlowWrite(InterlockedIncrement(&streamWrites));
  return realStreamWrite(stream, start, samples, buffer, bytes, flags, samplesWritten,
                         bytesWritten);
}

LONG WINAPI HookMmioWrite(HMMIO file, const char* bytes, LONG count) {
  SlowWrite(InterlockedIncrement(&mmioWrites));
  return realMmioWrite(file, bytes, count);
}

struct Hook {
  const char* module;
  const char* name;
  void* hook;
  void** real;
};

const Hook hooks[] = {
    {"kernel32.dll", "Sleep", reinterpret_cast<void*>(HookSleep),
     reinterpret_cast<void**>(&realSleep)},
    {"kernel32.dll", "WaitForSingleObject", reinterpret_cast<void*>(HookWaitOne),
     reinterpret_cast<void**>(&realWaitOne)},
    {"kernel32.dll", "WaitForMultipleObjects", reinterpret_cast<void*>(HookWaitMany),
     reinterpret_cast<void**>(&realWaitMany)},
    {"user32.dll", "MsgWaitForMultipleObjects", reinterpret_cast<void*>(HookMsgWait),
     reinterpret_cast<void**>(&realMsgWait)},
    {"winmm.dll", "timeBeginPeriod", reinterpret_cast<void*>(HookBeginPeriod),
     reinterpret_cast<void**>(&realBeginPeriod)},
    {"winmm.dll", "timeEndPeriod", reinterpret_cast<void*>(HookEndPeriod),
     reinterpret_cast<void**>(&realEndPeriod)},
    {"avifil32.dll", "AVIStreamWrite", reinterpret_cast<void*>(HookStreamWrite),
     reinterpret_cast<void**>(&realStreamWrite)},
    {"winmm.dll", "mmioWrite", reinterpret_cast<void*>(HookMmioWrite),
     reinterpret_cast<void**>(&realMmioWrite)},
};

// The slow-write hooks are patched only when slow writes are asked for.
bool IsSlowWriteHook(const Hook& h) {
  return h.hook == reinterpret_cast<void*>(HookStreamWrite) ||
         h.hook == reinterpret_cast<void*>(HookMmioWrite);
}

// Every real function first comes from its library, so that a hook never calls a null
// pointer whatever the main module imports.
void ResolveReals() {
  for (const Hook& h : hooks) {
    HMODULE m = GetModuleHandleA(h.module);
    if (!m) m = LoadLibraryA(h.module);
    *h.real = m ? reinterpret_cast<void*>(GetProcAddress(m, h.name)) : nullptr;
  }
}

const Hook* HookFor(const char* module, const char* name) {
  for (const Hook& h : hooks) {
    if (lstrcmpiA(h.module, module) == 0 && std::strcmp(h.name, name) == 0 && *h.real &&
        (slowWrites || !IsSlowWriteHook(h)))
      return &h;
  }
  return nullptr;
}

int PatchMainModuleImports() {
  BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return 0;
  int patched = 0;
  for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       imp->Name; imp++) {
    const char* module = reinterpret_cast<const char*>(base + imp->Name);
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
        base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
    for (; names->u1.AddressOfData; names++, slots++) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
          base + names->u1.AddressOfData);
      const Hook* h = HookFor(module, reinterpret_cast<const char*>(byName->Name));
      if (!h) continue;
      DWORD old;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old))
        continue;
      slots->u1.Function = reinterpret_cast<DWORD_PTR>(h->hook);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      patched++;
    }
  }
  return patched;
}

// "59.94" -> 59940; at most 1000 Hz.
LONG MilliHz(const char* text) {
  const double hz = std::atof(text);
  return hz > 0 && hz <= 1000 ? LONG(hz * 1000 + 0.5) : 0;
}

void LogModes() {
  if (retraceMilliHz > 0) {
    ProxyLog("timing retrace=%ld.%03ld timer=%s", retraceMilliHz / 1000, retraceMilliHz % 1000,
             windowsTimer ? "windows" : "wine");
  } else {
    ProxyLog("timing retrace=off timer=%s", windowsTimer ? "windows" : "wine");
  }
}

}  // namespace

void TimingAttach() {
  InitializeCriticalSection(&periodLock);
  LARGE_INTEGER f;
  if (QueryPerformanceFrequency(&f) && f.QuadPart > 0) frequency = f.QuadPart;
  loadedAt = Now();
  delayExecution = reinterpret_cast<DelayFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDelayExecution")));
  char value[32];
  if (GetEnvironmentVariableA("QUOVIX_D3D9_RETRACE", value, sizeof value) > 0)
    retraceMilliHz = MilliHz(value);
  if (GetEnvironmentVariableA("QUOVIX_D3D9_TIMER", value, sizeof value) > 0)
    windowsTimer = std::strcmp(value, "windows") == 0;
  const struct {
    const char* name;
    LONG* value;
  } slow[] = {{"QUOVIX_SLOW_WRITE_MS", &slowWriteMs},
              {"QUOVIX_SLOW_STALL_MS", &slowStallMs},
              {"QUOVIX_SLOW_STALL_EVERY", &slowStallEvery}};
  for (const auto& v : slow) {
    if (GetEnvironmentVariableA(v.name, value, sizeof value) > 0) {
      *v.value = std::atol(value);
      slowWrites = true;
    }
  }
  ResolveReals();
  const int patched = PatchMainModuleImports();
  ProxyLog("patched %d imports", patched);
  if (slowWrites)
    ProxyLog("slow writes %ld ms, %ld ms every %ld", slowWriteMs, slowStallMs, slowStallEvery);
  LogModes();
}

bool TimingCue(const char* line) {
  if (std::strncmp(line, "retrace ", 8) == 0) {
    retraceMilliHz = std::strcmp(line + 8, "off") == 0 ? 0 : MilliHz(line + 8);
  } else if (std::strcmp(line, "timer windows") == 0) {
    windowsTimer = 1;
  } else if (std::strcmp(line, "timer wine") == 0) {
    windowsTimer = 0;
  } else if (std::strcmp(line, "writes hold") == 0 || std::strcmp(line, "writes go") == 0) {
    writesHeld = line[7] == 'h';
    ProxyLog("writes %s", writesHeld ? "held" : "go");
    return true;
  } else if (std::strcmp(line, "stats") == 0) {
    TimingLogStats("cue");
    return true;
  } else {
    return false;
  }
  LogModes();
  return true;
}

void TimingSetInterval(UINT interval) { presentInterval = interval; }

int64_t TimingNow() { return Now(); }

void TimingAfterPresent(int64_t calledAt) {
  InterlockedIncrement(&presents);
  const int64_t milliHz = retraceMilliHz;
  // 1.5 periods: 1500 * frequency / milliHz ticks.
  if (milliHz > 0 && lastPresentAt > 0 && (calledAt - lastPresentAt) * milliHz > 1500 * frequency)
    InterlockedIncrement(&late);
  lastPresentAt = calledAt;
  if (milliHz > 0 && (presentInterval == D3DPRESENT_INTERVAL_ONE ||
                      presentInterval == D3DPRESENT_INTERVAL_DEFAULT)) {
    const int64_t now = Now();
    // The grid starts when the proxy was loaded and keeps its own points, so that a late
    // wake-up does not shift it.
    const int64_t k = (now - loadedAt) * milliHz / (1000 * frequency) + 1;
    WaitUntil(loadedAt + k * 1000 * frequency / milliHz);
    InterlockedIncrement(&waited);
  }
  const int64_t now = Now();
  if (now - statsLoggedAt >= frequency) {
    statsLoggedAt = now;
    TimingLogStats("run");
  }
}

void TimingLogStats(const char* when) {
  EnterCriticalSection(&periodLock);
  const int64_t now = Now();
  const int64_t fine = fineTicks + (FineLocked() ? now - fineSince : 0);
  LeaveCriticalSection(&periodLock);
  const int64_t milliHz = retraceMilliHz;
  const int64_t retraces = milliHz > 0 ? (now - loadedAt) * milliHz / (1000 * frequency) : 0;
  ProxyLog("stats %s presents=%ld waited=%ld waits=%ld stretched=%ld fine_ms=%lld run_ms=%lld "
           "retraces=%lld late=%ld",
           when, presents, waited, waits, stretched, static_cast<long long>(Ms(fine)),
           static_cast<long long>(Ms(now - loadedAt)), static_cast<long long>(retraces), late);
  if (slowWrites)
    ProxyLog("slow %s stream_writes=%ld mmio_writes=%ld stalls=%ld", when, streamWrites,
             mmioWrites, slowStalls);
}
