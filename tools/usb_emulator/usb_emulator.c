/* usb_emulator: the PSP as a USB device at the kernel interface, for a program that runs on
 * the host's real libusb-1.0 (the host-side libusb0.dll under Wine).
 *
 *   usb_emulator -- COMMAND [ARGS...]
 *
 * A umockdev testbed holds the PSP in sysfs and udev (bus 001, a new device number at each
 * plug-in) and serves its usbfs node through an ioctl handler; COMMAND runs with
 * UMOCKDEV_DIR and libumockdev's preload, so that libusb-1.0's own device discovery, URB
 * submit, reap and discard and its time-outs run against it. The PSP's side of the link and
 * every fault come from the simulated PSP's engine (tools/psp_sim), configured from
 * QUOVIX_PSP_SCENARIO as its libusb0.dll is, logging to psp_sim.log (or the scenario's log):
 * one scenario format and one fault system for every face of the PSP. Its reasons are
 * errno values, which usbfs reports as they are: an URB status -EPIPE for a stalled
 * endpoint, -ENODEV once the PSP is gone, an ioctl failing with EBUSY for a busy interface.
 * An unplug removes the device with a udev "remove" event, a replug adds it again with an
 * "add" event.
 *
 * USB_EMULATOR_TRACE=1 prints every ioctl request the device node receives.
 *
 * Must be 32-bit, like the program it serves: the preload hands ioctl arguments over as
 * unsigned long. Exits with COMMAND's exit status; COMMAND is killed if the emulator dies.
 */
#include <errno.h>
#include <glib.h>
#include <glib-unix.h>
#include <stdint.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include "usb_emulator/device_face.h"

#define PRELOAD "libumockdev-preload.so.0"
#define READ_SLICE_MS 20  /* how soon a discarded read notices */

/* The PSP's descriptors: device, then configuration 1 with interface 0 (vendor class) and
 * its bulk endpoints IN 0x81, OUT 2, OUT 3. */
static const unsigned char DeviceDescriptor[18] = {
    18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x4C, 0x05, 0xC9, 0x01, 0x00, 0x01, 0, 0, 0, 1};
static const unsigned char ConfigDescriptor[39] = {
    9, 2, 39, 0, 1, 1, 0, 0xC0, 50,
    9, 4, 0, 0, 3, 0xFF, 0, 0, 0,
    7, 5, 0x81, 2, 0x00, 0x02, 0,
    7, 5, 0x02, 2, 0x00, 0x02, 0,
    7, 5, 0x03, 2, 0x00, 0x02, 0};

typedef struct Urb {
  UMockdevIoctlData *data;   /* the client's struct usbdevfs_urb */
  UMockdevIoctlData *buffer; /* its buffer */
  int discarded;
  struct Urb *next;
} Urb;

/* One open of the device node (libusb's handle, or anyone else's). */
typedef struct Client {
  pthread_mutex_t lock;
  pthread_cond_t wake;
  void *device;     /* the engine's handle; null when the engine refused the open */
  int refusal;      /* errno for every request when it did */
  Urb *reads;       /* IN URBs in order; the first is being read */
  Urb *done, *doneTail;
  int closing;
  pthread_t reader;
} Client;

static UMockdevTestbed *testbed;
static UMockdevIoctlBase *handler;
static GMainLoop *loop;
static GHashTable *clients; /* UMockdevIoctlClient* -> Client*, guarded by clientsLock */
static pthread_mutex_t clientsLock = PTHREAD_MUTEX_INITIALIZER;
static char *devicePath;    /* sysfs path of the PSP while it is on the bus */
static int devnum = 1;
static GPid child;
static int childStatus = 1;

static void Complete(UMockdevIoctlClient *client, int result, int err) {
  umockdev_ioctl_client_complete(client, result, err);
}

/* A failing engine call as the kernel reports it. */
static int Errno(int reason) { return reason < 0 ? -reason : EIO; }
/* An URB status: an I/O error on the wire is a protocol error to the host controller. */
static int UrbStatus(int reason) { return reason == -EIO ? -EPROTO : reason; }

static void Finish(Client *c, Urb *u, int status, int actual) {
  struct usbdevfs_urb *urb = (struct usbdevfs_urb *)u->data->data;
  urb->status = status;
  urb->actual_length = actual;
  u->next = NULL;
  if (c->doneTail) c->doneTail->next = u;
  else c->done = u;
  c->doneTail = u;
}

/* The client's reader: one IN URB after the other, each read from the engine in slices until
 * something arrives, the read fails, or libusb discards it (its time-out). */
static void *Reader(void *arg) {
  Client *c = arg;
  pthread_mutex_lock(&c->lock);
  for (;;) {
    while (!c->closing && !c->reads) pthread_cond_wait(&c->wake, &c->lock);
    if (c->closing) break;
    Urb *u = c->reads;
    pthread_mutex_unlock(&c->lock);
    int status = 0, actual = 0;
    for (;;) {
      int discarded;
      pthread_mutex_lock(&c->lock);
      discarded = u->discarded || c->closing;
      pthread_mutex_unlock(&c->lock);
      if (discarded) {
        status = -ENOENT;
        break;
      }
      int partial = 0;
      const int r = DeviceRead(c->device, 0x81, (char *)u->buffer->data, u->buffer->data_len,
                               READ_SLICE_MS, &partial);
      if (r >= 0) {
        actual = r;
        break;
      }
      if (r != DeviceTimedOut) {
        status = UrbStatus(r);
        break;
      }
      if (partial > 0) {
        /* The sender stopped part way: the bytes stay in the URB until libusb gives up. */
        actual = partial;
        pthread_mutex_lock(&c->lock);
        while (!u->discarded && !c->closing) pthread_cond_wait(&c->wake, &c->lock);
        pthread_mutex_unlock(&c->lock);
        status = -ENOENT;
        break;
      }
    }
    pthread_mutex_lock(&c->lock);
    c->reads = u->next;
    Finish(c, u, status, actual);
  }
  pthread_mutex_unlock(&c->lock);
  return NULL;
}

static void FreeUrb(Urb *u) {
  g_object_unref(u->buffer);
  g_object_unref(u->data);
  g_free(u);
}

static void FreeClient(void *p) {
  Client *c = p;
  pthread_mutex_lock(&c->lock);
  c->closing = 1;
  pthread_cond_broadcast(&c->wake);
  pthread_mutex_unlock(&c->lock);
  if (c->device) {
    pthread_join(c->reader, NULL);
    DeviceClose(c->device);
  }
  for (Urb *u = c->reads, *n; u; u = n) {
    n = u->next;
    FreeUrb(u);
  }
  for (Urb *u = c->done, *n; u; u = n) {
    n = u->next;
    FreeUrb(u);
  }
  pthread_cond_destroy(&c->wake);
  pthread_mutex_destroy(&c->lock);
  g_free(c);
}

static void ClientConnected(UMockdevIoctlBase *base, UMockdevIoctlClient *client, gpointer u) {
  (void)base;
  (void)u;
  Client *c = g_new0(Client, 1);
  pthread_mutex_init(&c->lock, NULL);
  pthread_cond_init(&c->wake, NULL);
  int reason = 0;
  c->device = DeviceOpen(&reason);
  if (!c->device) c->refusal = Errno(reason);
  else pthread_create(&c->reader, NULL, Reader, c);
  pthread_mutex_lock(&clientsLock);
  g_hash_table_insert(clients, g_object_ref(client), c);
  pthread_mutex_unlock(&clientsLock);
}

/* umockdev drops the connection of a client that closed the device node, but tells no
 * handler; its state goes when the connection is seen gone. Asking a dropped client makes
 * GIO complain about its missing stream, which is expected here and kept off the output. */
static void QuietGone(const gchar *domain, GLogLevelFlags level, const gchar *message,
                      gpointer unused) {
  (void)unused;
  if (strstr(message, "g_io_stream_is_closed")) return;
  g_log_default_handler(domain, level, message, NULL);
}

static void ForgetClosedClients(void) {
  GPtrArray *gone = g_ptr_array_new();
  pthread_mutex_lock(&clientsLock);
  GHashTableIter it;
  gpointer key, value;
  g_hash_table_iter_init(&it, clients);
  while (g_hash_table_iter_next(&it, &key, &value)) {
    if (umockdev_ioctl_client_get_connected(key)) continue;
    g_ptr_array_add(gone, value);
    g_object_unref(key);
    g_hash_table_iter_remove(&it);
  }
  pthread_mutex_unlock(&clientsLock);
  for (guint i = 0; i < gone->len; i++) FreeClient(g_ptr_array_index(gone, i));
  g_ptr_array_free(gone, TRUE);
}

/* A control URB: only GET_DESCRIPTOR is answered; anything else stalls. */
static void Control(Client *c, Urb *u) {
  unsigned char *b = u->buffer->data;
  const int len = u->buffer->data_len;
  int status = -EPIPE, actual = 0;
  if (len >= 8 && b[0] == 0x80 && b[1] == 6) {
    const unsigned char *desc = b[3] == 1 ? DeviceDescriptor : b[3] == 2 ? ConfigDescriptor : NULL;
    const int size = b[3] == 1 ? (int)sizeof DeviceDescriptor : (int)sizeof ConfigDescriptor;
    const int want = b[6] | b[7] << 8;
    if (desc) {
      actual = MIN(MIN(want, size), len - 8);
      memcpy(b + 8, desc, (size_t)actual);
      status = 0;
    }
  }
  pthread_mutex_lock(&c->lock);
  Finish(c, u, status, actual);
  pthread_mutex_unlock(&c->lock);
}

static void SubmitUrb(Client *c, UMockdevIoctlClient *client, UMockdevIoctlData *arg) {
  UMockdevIoctlData *data = umockdev_ioctl_data_resolve(arg, 0, sizeof(struct usbdevfs_urb), NULL);
  if (!data) {
    Complete(client, -1, EFAULT);
    return;
  }
  struct usbdevfs_urb *urb = (struct usbdevfs_urb *)data->data;
  UMockdevIoctlData *buffer = umockdev_ioctl_data_resolve(
      data, G_STRUCT_OFFSET(struct usbdevfs_urb, buffer), (gsize)MAX(urb->buffer_length, 0), NULL);
  if (!buffer || urb->buffer_length < 0 ||
      (urb->type != USBDEVFS_URB_TYPE_BULK && urb->type != USBDEVFS_URB_TYPE_CONTROL)) {
    if (buffer) g_object_unref(buffer);
    g_object_unref(data);
    Complete(client, -1, EINVAL);
    return;
  }
  Urb *u = g_new0(Urb, 1);
  u->data = data;
  u->buffer = buffer;
  if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
    Control(c, u);
  } else if (urb->endpoint & 0x80) {
    pthread_mutex_lock(&c->lock);
    Urb **tail = &c->reads;
    while (*tail) tail = &(*tail)->next;
    *tail = u;
    pthread_cond_broadcast(&c->wake);
    pthread_mutex_unlock(&c->lock);
  } else {
    const int r = DeviceWrite(c->device, urb->endpoint, (char *)buffer->data, buffer->data_len);
    if (r == -ENODEV || r == -EINVAL || r == -EPERM) {  /* not submitted, as the kernel refuses */
      FreeUrb(u);
      Complete(client, -1, Errno(r));
      return;
    }
    pthread_mutex_lock(&c->lock);
    Finish(c, u, r >= 0 ? 0 : UrbStatus(r), r >= 0 ? r : 0);
    pthread_mutex_unlock(&c->lock);
  }
  Complete(client, 0, 0);
}

static void ReapUrb(Client *c, UMockdevIoctlClient *client, UMockdevIoctlData *arg) {
  pthread_mutex_lock(&c->lock);
  Urb *u = c->done;
  if (u) {
    c->done = u->next;
    if (!c->done) c->doneTail = NULL;
  }
  pthread_mutex_unlock(&c->lock);
  if (!u) {
    Complete(client, -1, EAGAIN);
    return;
  }
  UMockdevIoctlData *ptr = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), NULL);
  if (ptr) {
    umockdev_ioctl_data_set_ptr(ptr, 0, u->data);
    g_object_unref(ptr);
  }
  Complete(client, ptr ? 0 : -1, ptr ? 0 : EFAULT);
  FreeUrb(u);
}

static void DiscardUrb(Client *c, UMockdevIoctlClient *client, UMockdevIoctlData *arg) {
  const gulong addr = (gulong)(uintptr_t)*(void **)arg->data;  /* the URB's own address */
  int found = 0;
  pthread_mutex_lock(&c->lock);
  for (Urb **p = &c->reads; *p; p = &(*p)->next) {
    if ((*p)->data->client_addr != addr) continue;
    found = 1;
    if (p == &c->reads) {
      (*p)->discarded = 1;  /* being read: the reader ends it */
    } else {
      Urb *u = *p;
      *p = u->next;
      Finish(c, u, -ENOENT, 0);
    }
    break;
  }
  pthread_cond_broadcast(&c->wake);
  pthread_mutex_unlock(&c->lock);
  Complete(client, found ? 0 : -1, found ? 0 : EINVAL);
}

/* A request with an unsigned int argument, answered by an engine call. */
static void IntRequest(UMockdevIoctlClient *client, UMockdevIoctlData *arg, void *device,
                       int (*call)(void *, int)) {
  UMockdevIoctlData *v = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), NULL);
  if (!v) {
    Complete(client, -1, EFAULT);
    return;
  }
  const int value = (int)*(const unsigned int *)v->data;
  g_object_unref(v);
  const int r = call(device, value);
  Complete(client, r == 0 ? 0 : -1, r == 0 ? 0 : Errno(r));
}

static gboolean HandleIoctl(UMockdevIoctlBase *base, UMockdevIoctlClient *client, gpointer u) {
  (void)base;
  (void)u;
  pthread_mutex_lock(&clientsLock);
  Client *c = g_hash_table_lookup(clients, client);
  pthread_mutex_unlock(&clientsLock);
  if (!c) return FALSE;
  const gulong request = umockdev_ioctl_client_get_request(client);
  if (getenv("USB_EMULATOR_TRACE")) fprintf(stderr, "usb_emulator: ioctl 0x%lx\n", request);
  UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
  if (!c->device) {
    Complete(client, -1, c->refusal);
    return TRUE;
  }
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData *d = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), NULL);
      if (!d) {
        Complete(client, -1, EFAULT);
        return TRUE;
      }
      *(guint32 *)d->data = USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_CONTINUATION |
                            USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
      g_object_unref(d);
      Complete(client, 0, 0);
      return TRUE;
    }
    case USBDEVFS_GETDRIVER:  /* no kernel driver on the PSP's interface to set aside */
    case USBDEVFS_IOCTL:
      Complete(client, -1, ENODATA);
      return TRUE;
    case USBDEVFS_CLAIMINTERFACE:
      IntRequest(client, arg, c->device, DeviceClaim);
      return TRUE;
    case USBDEVFS_RELEASEINTERFACE:
      IntRequest(client, arg, c->device, DeviceRelease);
      return TRUE;
    case USBDEVFS_SETCONFIGURATION:
      IntRequest(client, arg, c->device, DeviceSetConfiguration);
      return TRUE;
    case USBDEVFS_RESET: {
      const int r = DeviceReset(c->device);
      Complete(client, r == 0 ? 0 : -1, r == 0 ? 0 : Errno(r));
      return TRUE;
    }
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
      Complete(client, 0, 0);
      return TRUE;
    case USBDEVFS_SUBMITURB:
      SubmitUrb(c, client, arg);
      return TRUE;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
      ReapUrb(c, client, arg);
      return TRUE;
    case USBDEVFS_DISCARDURB:
      DiscardUrb(c, client, arg);
      return TRUE;
    default:
      Complete(client, -1, ENOTTY);
      return TRUE;
  }
}

/* The PSP joins the bus under a new device number. */
static void Plug(void) {
  char node[64], description[1024], hex[2 * (sizeof DeviceDescriptor + sizeof ConfigDescriptor) + 1];
  devnum++;
  snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", devnum);
  GError *error = NULL;
  if (!umockdev_testbed_attach_ioctl(testbed, node, handler, &error)) {
    fprintf(stderr, "usb_emulator: cannot serve %s: %s\n", node, error ? error->message : "?");
    g_clear_error(&error);
    return;
  }
  char *h = hex;
  for (size_t i = 0; i < sizeof DeviceDescriptor; i++) h += sprintf(h, "%02x", DeviceDescriptor[i]);
  for (size_t i = 0; i < sizeof ConfigDescriptor; i++) h += sprintf(h, "%02x", ConfigDescriptor[i]);
  snprintf(description, sizeof description,
           "P: /devices/pci0000:00/usb1/1-%d\n"
           "N: bus/usb/001/%03d\n"
           "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
           "E: BUSNUM=001\nE: DEVNUM=%03d\nE: DEVNAME=/dev/bus/usb/001/%03d\n"
           "E: PRODUCT=54c/1c9/100\n"
           "A: busnum=1\\n\nA: devnum=%d\\n\nA: speed=480\\n\nA: bConfigurationValue=1\\n\n"
           "A: idVendor=054c\\n\nA: idProduct=01c9\\n\n"
           "H: descriptors=%s\n",
           devnum, devnum, devnum, devnum, devnum, hex);
  if (!umockdev_testbed_add_from_string(testbed, description, &error)) {
    fprintf(stderr, "usb_emulator: cannot add the PSP: %s\n", error ? error->message : "?");
    g_clear_error(&error);
    return;
  }
  devicePath = g_strdup_printf("/sys/devices/pci0000:00/usb1/1-%d", devnum);
  umockdev_testbed_uevent(testbed, devicePath, "add");
}

/* The PSP leaves the bus: udev says so first, as the kernel does. */
static void Unplug(void) {
  umockdev_testbed_uevent(testbed, devicePath, "remove");
  umockdev_testbed_remove_device(testbed, devicePath);
  g_free(devicePath);
  devicePath = NULL;
}

/* Follows the engine's bus: unplugs and replugs of the scenario and of its timers. */
static gboolean Follow(gpointer unused) {
  (void)unused;
  ForgetClosedClients();
  const int plugged = DevicePlugged();
  if (plugged && !devicePath) Plug();
  else if (!plugged && devicePath) Unplug();
  return G_SOURCE_CONTINUE;
}

static void ChildDone(GPid pid, gint status, gpointer unused) {
  (void)unused;
  g_spawn_close_pid(pid);
  child = 0;
  childStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  g_main_loop_quit(loop);
}

static void DieWithParent(gpointer unused) {
  (void)unused;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
}

static gboolean Forward(gpointer sig) {
  if (child) kill(child, GPOINTER_TO_INT(sig));
  return G_SOURCE_CONTINUE;
}

int main(int argc, char **argv) {
  int first = 1;
  if (first < argc && strcmp(argv[first], "--") == 0) first++;
  if (first >= argc) {
    fprintf(stderr, "usage: usb_emulator -- COMMAND [ARGS...]\n");
    return 2;
  }
  /* The testbed's uevents go out through the preload: run under it too. */
  const char *preload = getenv("LD_PRELOAD");
  if (!preload || !strstr(preload, PRELOAD)) {
    char *value = preload && *preload ? g_strconcat(PRELOAD, ":", preload, NULL) : g_strdup(PRELOAD);
    setenv("LD_PRELOAD", value, 1);
    execv("/proc/self/exe", argv);
    fprintf(stderr, "usb_emulator: cannot run under %s: %s\n", PRELOAD, strerror(errno));
    return 1;
  }
  testbed = umockdev_testbed_new();  /* sets UMOCKDEV_DIR for the command */
  handler = umockdev_ioctl_base_new();
  clients = g_hash_table_new(g_direct_hash, g_direct_equal);
  g_signal_connect(handler, "client-connected", G_CALLBACK(ClientConnected), NULL);
  g_log_set_handler("GLib-GIO", G_LOG_LEVEL_CRITICAL, QuietGone, NULL);
  g_signal_connect(handler, "handle-ioctl", G_CALLBACK(HandleIoctl), NULL);
  DeviceStart();
  Follow(NULL);

  GError *error = NULL;
  if (!g_spawn_async(NULL, argv + first, NULL, G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                  G_SPAWN_CHILD_INHERITS_STDIN,
                     DieWithParent, NULL, &child, &error)) {
    fprintf(stderr, "usb_emulator: cannot start %s: %s\n", argv[first], error->message);
    return 127;
  }
  loop = g_main_loop_new(NULL, FALSE);
  g_child_watch_add(child, ChildDone, NULL);
  g_timeout_add(5, Follow, NULL);
  g_unix_signal_add(SIGTERM, Forward, GINT_TO_POINTER(SIGTERM));
  g_unix_signal_add(SIGINT, Forward, GINT_TO_POINTER(SIGINT));
  g_main_loop_run(loop);
  return childStatus;
}
