/* Watches the screen of an X server for the pacing benchmarks (docs/development.md,
 * "Downloads, suites and benchmarks").
 *
 *   frame_watch X Y
 *
 * X, Y: the screen position of the top-left pixel of the program's picture. Asks the X
 * server's DAMAGE extension for every drawing on the screen and prints, one a line:
 *   draw T            a drawing request touched the picture (one per Present), at time T
 *   frame N T K       the frame-number bar (the simulated PSP's rows 0-15: 24 blocks of
 *                     20 pixels, bit 23 first) first showed number N at time T, read after
 *                     K drawings over the bar (K > 1: drawings came faster than this client
 *                     read them, so a number between may have been drawn and not seen)
 * T is CLOCK_REALTIME in microseconds when the event reached this client. Runs until killed.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { Width = 480, Height = 272, BarRows = 16, Blocks = 24, BlockWidth = 20 };

static int64_t NowUs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static int Bright(unsigned long pixel) {
  const unsigned r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  return r + g + b >= 3 * 128;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: frame_watch X Y\n");
    return 2;
  }
  const int x0 = atoi(argv[1]), y0 = atoi(argv[2]);
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "frame_watch: cannot open the display\n");
    return 1;
  }
  int eventBase, errorBase;
  if (!XDamageQueryExtension(dpy, &eventBase, &errorBase)) {
    fprintf(stderr, "frame_watch: the X server has no DAMAGE extension\n");
    return 1;
  }
  const Window root = DefaultRootWindow(dpy);
  XDamageCreate(dpy, root, XDamageReportRawRectangles);
  setvbuf(stdout, NULL, _IOLBF, 0);
  printf("ready %lld\n", (long long)NowUs());

  long long shown = -1;
  int barDirty = 0, barDraws = 0;
  int64_t barTime = 0;
  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type != eventBase + XDamageNotify) continue;
    const int64_t t = NowUs();
    const XDamageNotifyEvent* d = (const XDamageNotifyEvent*)&ev;
    const int left = d->area.x, top = d->area.y;
    const int right = left + d->area.width, bottom = top + d->area.height;
    if (right <= x0 || left >= x0 + Width || bottom <= y0 || top >= y0 + Height) continue;
    if (!d->more) printf("draw %lld\n", (long long)t);
    if (bottom > y0 + BarRows / 2 && top <= y0 + BarRows / 2) {
      if (!d->more) barDraws++;
      if (!barDirty) barTime = t;
      barDirty = 1;
    }
    if (!barDirty || XPending(dpy)) continue;
    /* Read the bar's middle row once the queue is drained. */
    barDirty = 0;
    XImage* img = XGetImage(dpy, root, x0, y0 + BarRows / 2, Width, 1, AllPlanes, ZPixmap);
    if (!img) continue;
    long long n = 0;
    for (int b = 0; b < Blocks; b++)
      n = (n << 1) | Bright(XGetPixel(img, b * BlockWidth + BlockWidth / 2, 0));
    XDestroyImage(img);
    if (n != shown) {
      shown = n;
      printf("frame %lld %lld %d\n", n, (long long)barTime, barDraws);
    }
    barDraws = 0;
  }
}
