/* key_press: key presses and releases injected at the X server (XTest), for the input
 * benchmark. Reads lines from stdin:
 *   move X Y          the pointer to (X, Y) on the root window (without a window manager the
 *                     X server gives the keys to the window under the pointer)
 *   down KEYSYM       a key press, e.g. "down x"
 *   up KEYSYM         its release
 * and answers each with "done US": CLOCK_REALTIME microseconds once the X server has handled
 * the request (XSync returned), the moment the key is the server's to deliver.
 * libXtst is linked by its run-time name (no headers needed): the one function used is
 * XTestFakeKeyEvent, declared below as the XTest library defines it. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

extern int XTestFakeKeyEvent(Display* display, unsigned int keycode, Bool is_press,
                             unsigned long delay);

static long long NowUs(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "key_press: no display\n");
    return 1;
  }
  char line[256], verb[16], arg[64];
  int x, y;
  printf("ready\n");
  fflush(stdout);
  while (fgets(line, sizeof line, stdin)) {
    if (sscanf(line, "move %d %d", &x, &y) == 2) {
      XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    } else if (sscanf(line, "%15s %63s", verb, arg) == 2 &&
               (strcmp(verb, "down") == 0 || strcmp(verb, "up") == 0)) {
      KeyCode code = XKeysymToKeycode(d, XStringToKeysym(arg));
      if (!code) {
        printf("error unknown key %s\n", arg);
        fflush(stdout);
        continue;
      }
      XTestFakeKeyEvent(d, code, strcmp(verb, "down") == 0, CurrentTime);
    } else {
      printf("error %s", line);
      fflush(stdout);
      continue;
    }
    XSync(d, False);
    printf("done %lld\n", NowUs());
    fflush(stdout);
  }
  XCloseDisplay(d);
  return 0;
}
