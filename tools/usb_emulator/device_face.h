/* The simulated PSP's engine (tools/psp_sim) as the emulated device at the kernel interface
 * sees it: plain C calls on one engine handle, with the engine's own reasons (negated errno
 * values, psp_sim.h). One engine and one fault system serve every face of the PSP. */
#ifndef QUOVIX_USB_EMULATOR_DEVICE_FACE_H
#define QUOVIX_USB_EMULATOR_DEVICE_FACE_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
  DeviceTimedOut = -116,
};

/* Configures the engine from QUOVIX_PSP_SCENARIO, as the libusb0.dll does. */
void DeviceStart(void);
/* Opens the PSP (configured with configuration 1, as the kernel leaves it once enumerated):
 * a handle, or null with the reason in *reason. */
void* DeviceOpen(int* reason);
int DeviceClose(void* handle);
int DeviceSetConfiguration(void* handle, int value);
int DeviceClaim(void* handle, int iface);
int DeviceRelease(void* handle, int iface);
int DeviceReset(void* handle);
int DeviceWrite(void* handle, int ep, char* bytes, int size);
/* A read bounded by timeoutMs; a time-out after part of the data gives DeviceTimedOut with
 * the bytes that arrived in *partial. */
int DeviceRead(void* handle, int ep, char* bytes, int size, int timeoutMs, int* partial);
/* Brings timed events (an unplug's end) up to date and says whether the PSP is on the bus. */
int DevicePlugged(void);

#ifdef __cplusplus
}
#endif
#endif
