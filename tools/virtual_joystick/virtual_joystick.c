/* virtual_joystick: joysticks for the system tests, plugged into Wine's own joystick stack.
 *
 * A 32-bit shared library preloaded (LD_PRELOAD) into every process of a test's Wine. In the
 * one process that runs Wine's bus driver with its SDL2 backend (the device host), it waits
 * until SDL2 is loaded and its joystick subsystem started, then attaches, drives and detaches
 * SDL2 virtual joysticks as a command file tells it. Wine sees them as HID game controllers,
 * so the program under test meets them through DirectInput exactly as real ones.
 *
 * QUOVIX_VJOY_DIR names the directory of the conversation (nothing happens without it):
 *   commands  lines the test appends: "SEQ VERB ARGS..."; read as it grows
 *   replies   one line per command: "SEQ ok [VALUE]" or "SEQ error TEXT"
 *   ready     written once SDL2 is up in the device host: "PID"
 *   owner     taken with O_EXCL by the first process that finds SDL2, so that only one acts
 * Verbs (ID is the test's own number for a joystick, 0..63):
 *   attach ID                     a joystick with 7 axes, 32 buttons and 4 hats
 *   detach ID                     answered once Wine has stopped the device
 *   axis ID AXIS VALUE            SDL axis 0..6 (X Y Z Rx Ry Rz slider), -32768..32767
 *   buttons ID MASK               all 32 buttons at once, bit k = button k (hexadecimal);
 *                                 answered with the wall clock (CLOCK_REALTIME, us) of the change
 *   hat ID HAT VALUE              SDL hat bits: 1 up, 2 right, 4 down, 8 left
 *   blink ID BUTTON MS            presses and lets go of a button every MS ms; 0 = stop (up)
 *   tap ID BUTTON MS              presses a button now and lets it go MS ms later (answered
 *                                 at the press)
 *   detach_all
 * Wine's bus driver does not carry the buttons a joystick holds when it starts the device
 * into its reports: a button pressed at once after attach may stay unseen until it changes.
 * A blinking button is seen as soon as both Wine and the program have the device. Wine puts
 * all hats in one HID item, of which DirectInput shows the first only.
 * SDL2 is reached through dlsym alone, so no SDL headers are needed; the few ABI facts used
 * are the functions' C signatures and the version-1 layout of SDL_VirtualJoystickDesc.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define SDL_INIT_JOYSTICK 0x200u
#define SDL_JOYSTICK_TYPE_UNKNOWN 0
#define MAX_PADS 64
/* Seven axes: with exactly six and 14 buttons or more Wine takes the device for a gamepad and
 * offers DirectInput an XInput-like layout of 11 buttons and one hat. The seventh is a slider,
 * which no mapping reads. */
#define AXES 7
#define BUTTONS 32
#define HATS 4

typedef struct SDL_Joystick SDL_Joystick;

/* SDL_VirtualJoystickDesc, version 1 (SDL 2.24 and later). */
struct VirtualDesc {
  uint16_t version, type, naxes, nbuttons, nhats, vendor_id, product_id, padding;
  uint32_t button_mask, axis_mask;
  const char* name;
  void* userdata;
  void* callbacks[6];
};

static struct {
  uint32_t (*WasInit)(uint32_t);
  const char* (*GetError)(void);
  int (*AttachVirtualEx)(const struct VirtualDesc*);
  int (*DetachVirtual)(int);
  int (*NumJoysticks)(void);
  int32_t (*GetDeviceInstanceID)(int);
  SDL_Joystick* (*Open)(int);
  void (*Close)(SDL_Joystick*);
  int (*SetVirtualAxis)(SDL_Joystick*, int, int16_t);
  int (*SetVirtualButton)(SDL_Joystick*, int, uint8_t);
  int (*SetVirtualHat)(SDL_Joystick*, int, uint8_t);
  SDL_Joystick* (*FromInstanceID)(int32_t);
} sdl;

struct Pad {
  int attached;
  int32_t instance;      /* SDL instance id: device indexes move as pads come and go */
  SDL_Joystick* handle;  /* our own open handle, for the SetVirtual calls */
  char name[48];
  int blinkButton, blinkMs;  /* blinkMs 0: not blinking */
  long long nextBlinkMs;
  uint8_t blinkDown;
  int tapButton;         /* -1: no tap to let go */
  long long tapUpMs;
};
static struct Pad pads[MAX_PADS];
static char dir[512];

static void SleepMs(int ms) {
  struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

static long long NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* CLOCK_REALTIME microseconds: the clock the simulated PSP's wall_us is read on. */
static long long WallUs(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static void Blink(void) {
  const long long now = NowMs();
  for (int i = 0; i < MAX_PADS; i++) {
    struct Pad* p = &pads[i];
    if (p->attached && p->tapButton >= 0 && now >= p->tapUpMs) {
      sdl.SetVirtualButton(p->handle, p->tapButton, 0);
      p->tapButton = -1;
    }
    if (!p->attached || p->blinkMs <= 0 || now < p->nextBlinkMs) continue;
    p->blinkDown = (uint8_t)!p->blinkDown;
    sdl.SetVirtualButton(p->handle, p->blinkButton, p->blinkDown);
    p->nextBlinkMs = now + p->blinkMs;
  }
}

static void PathOf(char* out, size_t size, const char* name) {
  snprintf(out, size, "%s/%s", dir, name);
}

static void Reply(const char* seq, const char* text) {
  char path[600];
  PathOf(path, sizeof path, "replies");
  FILE* f = fopen(path, "a");
  if (!f) return;
  fprintf(f, "%s %s\n", seq, text);
  fclose(f);
}

static int Resolve(void* lib) {
#define LOAD(field, symbol) \
  if (!(*(void**)&sdl.field = dlsym(lib, symbol))) return 0
  LOAD(WasInit, "SDL_WasInit");
  LOAD(GetError, "SDL_GetError");
  LOAD(AttachVirtualEx, "SDL_JoystickAttachVirtualEx");
  LOAD(DetachVirtual, "SDL_JoystickDetachVirtual");
  LOAD(NumJoysticks, "SDL_NumJoysticks");
  LOAD(GetDeviceInstanceID, "SDL_JoystickGetDeviceInstanceID");
  LOAD(Open, "SDL_JoystickOpen");
  LOAD(Close, "SDL_JoystickClose");
  LOAD(SetVirtualAxis, "SDL_JoystickSetVirtualAxis");
  LOAD(SetVirtualButton, "SDL_JoystickSetVirtualButton");
  LOAD(SetVirtualHat, "SDL_JoystickSetVirtualHat");
  LOAD(FromInstanceID, "SDL_JoystickFromInstanceID");
#undef LOAD
  return 1;
}

static int DeviceIndexOf(int32_t instance) {
  int n = sdl.NumJoysticks();
  for (int i = 0; i < n; i++) {
    if (sdl.GetDeviceInstanceID(i) == instance) return i;
  }
  return -1;
}

static const char* Attach(int id, char* value, size_t size) {
  struct Pad* p = &pads[id];
  if (p->attached) return "attached already";
  struct VirtualDesc desc;
  memset(&desc, 0, sizeof desc);
  desc.version = 1;
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = AXES;
  desc.nbuttons = BUTTONS;
  desc.nhats = HATS;
  /* pid.codes' test range; each pad its own product, so every pad is a device of its own */
  desc.vendor_id = 0x1209;
  desc.product_id = (uint16_t)(0x7100 + id);
  snprintf(p->name, sizeof p->name, "Quovix Test Pad %d", id);
  desc.name = p->name;
  int index = sdl.AttachVirtualEx(&desc);
  if (index < 0) return sdl.GetError();
  p->instance = sdl.GetDeviceInstanceID(index);
  p->handle = sdl.Open(index);
  if (!p->handle) {
    sdl.DetachVirtual(index);
    return sdl.GetError();
  }
  p->attached = 1;
  p->tapButton = -1;
  snprintf(value, size, "%d", (int)p->instance);
  return NULL;
}

static const char* Detach(int id) {
  struct Pad* p = &pads[id];
  if (!p->attached) return "not attached";
  int index = DeviceIndexOf(p->instance);
  if (index < 0 || sdl.DetachVirtual(index) < 0) return "not found";
  sdl.Close(p->handle);
  p->handle = NULL;
  p->attached = 0;
  p->blinkMs = 0;
  /* Done when Wine has stopped its device, which closes Wine's own handle: a pad attached
   * again before that would meet the old device of the same name and not appear at all. */
  for (int waited = 0; sdl.FromInstanceID(p->instance); waited += 2) {
    if (waited > 10000) return "Wine kept the device for 10 s";
    SleepMs(2);
  }
  return NULL;
}

/* One command line; NULL on success, else the error text. */
static const char* Run(char* line, char* value, size_t size) {
  char verb[32];
  int id = -1, n = 0;
  long a = 0, b = 0;
  value[0] = 0;
  int fields = sscanf(line, "%31s %d %li %li%n", verb, &id, &a, &b, &n);
  if (fields < 1) return "empty";
  if (strcmp(verb, "detach_all") == 0) {
    for (int i = 0; i < MAX_PADS; i++) {
      if (pads[i].attached) Detach(i);
    }
    return NULL;
  }
  if (fields < 2 || id < 0 || id >= MAX_PADS) return "bad joystick number";
  if (strcmp(verb, "attach") == 0) return Attach(id, value, size);
  if (strcmp(verb, "detach") == 0) return Detach(id);
  struct Pad* p = &pads[id];
  if (!p->attached) return "not attached";
  if (strcmp(verb, "buttons") == 0) {
    unsigned long mask = 0;
    if (sscanf(line, "%*s %*d %lx", &mask) != 1) return "bad mask";
    for (int k = 0; k < BUTTONS; k++) {
      if (sdl.SetVirtualButton(p->handle, k, (uint8_t)(mask >> k & 1)) < 0) return sdl.GetError();
    }
    snprintf(value, size, "%lld", WallUs());
    return NULL;
  }
  if (fields < 4) return "missing arguments";
  if (strcmp(verb, "blink") == 0) {
    if (a < 0 || a >= BUTTONS || b < 0 || b > 60000) return "bad blink";
    p->blinkButton = (int)a;
    p->blinkMs = (int)b;
    p->blinkDown = 0;
    p->nextBlinkMs = NowMs();
    if (!b) sdl.SetVirtualButton(p->handle, (int)a, 0);
    return NULL;
  }
  if (strcmp(verb, "tap") == 0) {
    if (a < 0 || a >= BUTTONS || b < 1 || b > 60000) return "bad tap";
    if (sdl.SetVirtualButton(p->handle, (int)a, 1) < 0) return sdl.GetError();
    p->tapButton = (int)a;
    p->tapUpMs = NowMs() + b;
    return NULL;
  }
  if (strcmp(verb, "axis") == 0) {
    if (a < 0 || a >= AXES || b < -32768 || b > 32767) return "bad axis";
    return sdl.SetVirtualAxis(p->handle, (int)a, (int16_t)b) < 0 ? sdl.GetError() : NULL;
  }
  if (strcmp(verb, "hat") == 0) {
    if (a < 0 || a >= HATS || b < 0 || b > 15) return "bad hat";
    return sdl.SetVirtualHat(p->handle, (int)a, (uint8_t)b) < 0 ? sdl.GetError() : NULL;
  }
  return "unknown verb";
}

/* Reads the command file as it grows and answers every complete line. */
static void Serve(void) {
  char path[600], buffer[8192];
  size_t held = 0;
  PathOf(path, sizeof path, "commands");
  int fd = -1;
  for (;;) {
    if (fd < 0) fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      SleepMs(5);
      continue;
    }
    Blink();
    ssize_t got = read(fd, buffer + held, sizeof buffer - 1 - held);
    if (got <= 0) {
      SleepMs(got < 0 && errno != EINTR ? 50 : 2);
      continue;
    }
    held += (size_t)got;
    buffer[held] = 0;
    char* start = buffer;
    char* end;
    while ((end = strchr(start, '\n'))) {
      *end = 0;
      char seq[32] = "?";
      int skip = 0;
      sscanf(start, "%31s %n", seq, &skip);
      char value[64], text[300];
      const char* error = skip ? Run(start + skip, value, sizeof value) : "empty";
      if (error) {
        snprintf(text, sizeof text, "error %s", error);
      } else {
        snprintf(text, sizeof text, value[0] ? "ok %s" : "ok", value);
      }
      Reply(seq, text);
      start = end + 1;
    }
    held = (size_t)(buffer + held - start);
    memmove(buffer, start, held);
    if (held == sizeof buffer - 1) held = 0;  /* an over-long line is dropped */
  }
}

static void* Watch(void* unused) {
  (void)unused;
  /* Wait for the process's own SDL2 and its joystick subsystem: only the device host has them. */
  void* lib = NULL;
  for (;;) {
    if (!lib) lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (lib && (sdl.WasInit || Resolve(lib)) && sdl.WasInit(SDL_INIT_JOYSTICK)) break;
    SleepMs(20);
  }
  char path[600];
  PathOf(path, sizeof path, "owner");
  int owner = open(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
  if (owner < 0) return NULL;  /* another process serves this test */
  close(owner);
  PathOf(path, sizeof path, "ready");
  FILE* f = fopen(path, "w");
  if (f) {
    fprintf(f, "%d\n", (int)getpid());
    fclose(f);
  }
  Serve();
  return NULL;
}

__attribute__((constructor)) static void Start(void) {
  const char* d = getenv("QUOVIX_VJOY_DIR");
  if (!d || !*d || strlen(d) >= sizeof dir) return;
  strcpy(dir, d);
  pthread_t thread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_create(&thread, &attr, Watch, NULL);
  pthread_attr_destroy(&attr);
}
