// The simulated PSP: a libusb 0.1 device that plays the PSP plug-in's side of the link.
//
// One engine serves two uses:
//  - in-process, for native tests: PspSimUsbApi() is a UsbApi table bound to the one global
//    simulator; configure it with PspSimConfigure and drive it with the control calls below;
//  - as libusb0.dll beside quovix.exe (libusb0_win.cpp), configured from the scenario file
//    named by QUOVIX_PSP_SCENARIO (PspSimConfigureFromEnvironment, at the first usb_init).
//    QUOVIX_PSP_SEARCH_MS=N makes each usb_find_busses of the DLL take N ms, busy on the
//    calling thread, as a walk of libusb-win32's own libusb0.dll does (about 20 ms).
//
// The simulated bus. Two busses, "bus-0" and "bus-1":
//   bus-0: 046D:C077 (a mouse), 054C:0268 (same vendor, other product)
//   bus-1: 1234:01C9 (other vendor, same product), then the PSP 054C:01C9 while plugged.
// usb_find_devices brings the lists up to date (the PSP leaves bus-1 while unplugged) and
// returns the number of changes. Foreign devices can be opened; their transfers fail (-5).
//
// Device rules (PSP handle), as the engine gives them: why a call failed, errno-style and
// negated (PspSimNoDevice and the others below; the log's "result" fields show these too).
//   usb_set_configuration: 1 -> 0, any other value -> invalid.
//   usb_claim_interface: 0 after configuration 1 -> 0; another interface, or no
//     configuration yet -> invalid; claim_fail -> busy.  usb_release_interface(0) -> 0
//     (invalid if not claimed).
//   usb_bulk_write: endpoints 2 and 3 only (invalid otherwise; unclaimed before the claim);
//     returns the size written. usb_bulk_read: endpoint 0x81 only.
//   On a handle of a device that has been unplugged (even if it came back since: a replug is
//   a new device) every transfer and claim fails with no-device; usb_open on the unplugged
//   PSP returns null. usb_reset cycles the port: the PSP re-enumerates as a new device, its
//   plug-in back at its start (waiting for the hello probe, transfer off, nothing queued),
//   and the handle is dead like one from before an unplug; usb_close ends the handle.
//
// Each library face turns these reasons into its own results, case for case:
//   libusb-win32 (PspSimUsbApi, the DLL; PspSimLibusb0Result): a transfer that cannot be
//     submitted (no device, interface not claimed) returns 0; a time-out -116, also when
//     part of the data arrived (no count); invalid -22; no memory -12; everything else -5
//     (a stalled endpoint, a busy interface, a failing call on a vanished device).
//   libusb-1.0 (libusb1_sim.cpp): LIBUSB_ERROR_NO_DEVICE, _PIPE, _BUSY, _ACCESS, _TIMEOUT
//     with the count of what arrived, and so on.
//   usbfs (tools/usb_emulator): URB status -ENODEV, -EPIPE, ioctl errno EBUSY, EACCES, ...
//
// The plug-in's side of the link (all words 32-bit little-endian):
//   1. PC writes the 4-byte hello probe 0x782F0812 on EP 2. The plug-in queues a
//      HelloCommand (12 bytes: 0x782F0812, 0x8FFC0000, 0) on EP 0x81 (after hello_delay_ms).
//   2. PC writes the 12-byte hello reply (0x782F0812, 0x8FFC0000, 0) on EP 2: linked.
//   3. PC writes the settings command on EP 3 (24 bytes: 0x782F0813, 4, 0x909ACCEF, 1, v1,
//      v2); bit 0 of v1 switches frame transfer on or off. Transfer is off at the start of
//      every connection (unless `transfer on`), so frames flow only after a settings command
//      with bit 0 set; they stop at one with bit 0 clear and resume at the next with it set.
//   Pad commands (command 2) are logged and counted. Every write is logged (see log_pad).
//   Events wait for their moment: packets and frame faults until the PC has linked (hello
//   faults: until the probe), and all of them until no frame is half delivered.
//   Frames, while linked and transfer is on, at `fps` per second: a 12-byte BulkHeader
//   (0x782F0814, channel 1, N) and then the data phase of N bytes, handed to the reader in
//   exactly the piece sizes it asks: FrameHeader (word 0 = sequence index of the frame,
//   frameMode, P, frameNumber) and P pixel bytes (480 x 272 pixels of 2 bytes, or 4 bytes in
//   pixel format 3). frameMode = displayFormat | pixelFormat << 4 | flags.
//   A read that finds nothing to deliver waits for its time-out and returns -116, waking
//   early when something becomes due (a frame, a scheduled event, a test's injection).
//   A packet read with a buffer smaller than the packet delivers the first `size` bytes (the
//   rest is dropped). The frame faults (oversize, big_p, p_over_sent, cut) change the next
//   frame sent, which keeps its slot, number and time.
//
// Frame numbers: the k-th frame slot (k = 0, 1, ...) of the run carries number
// start_frame + k * step. A slot is not sent (its time passes with no frame) when its
// number is listed by `skip`, or when `gap K M` is set and k % M >= M - K.
// By default a slot is a frame sent: a frame that goes out late (a reader that comes late,
// pace_by_pads, transfer off) delays the numbers of all that follow. With count_refreshes
// on, slots are the display's refreshes, as a PSP numbers them: slot k is due k periods
// (1 / fps) after the run's first frame, whenever frames go out, and a frame goes out at a
// refresh (within 2 ms of it) carrying its slot: one that could not go at its own (held by
// pace_by_pads, a reader that came back late) goes at the next refresh after, and the slots
// passed meanwhile are never sent. The numbers then advance at exactly fps a second of the
// clock, and a frame leaves at its refresh, however busy the reader.
//
// The picture of frame number n, as raw pixel values (PspSimPixel below, mirrored in
// tests/system/psp_sim.py):
//   rows 0-15: 24 blocks of 20 pixels; block b (0-23, left to right) shows bit (23 - b) of n
//     (its low 24 bits, most significant first): all-ones raw value (0xFFFF for the 16-bit
//     formats, 0xFFFFFFFF for format 3) for 1, 0 for 0, so white or black in any conversion.
//   rows 16-271, with h = PspSimHash(x, y, n) and integer arithmetic:
//     r8 = (x * 255 / 479) ^ (h & 15)
//     g8 = (y - 16) ^ ((h >> 4) & 15)
//     b8 = ((x + y + 2 * n) & 255) ^ ((h >> 8) & 15)
//     a8 = h >> 24
//     format 0 (0565): r8>>3 | (g8>>2)<<5 | (b8>>3)<<11
//     format 1 (1555): r8>>3 | (g8>>3)<<5 | (b8>>3)<<10 | (a8>>7)<<15
//     format 2 (4444): r8>>4 | (g8>>4)<<4 | (b8>>4)<<8 | (a8>>4)<<12
//     format 3 (8888): r8 | g8<<8 | b8<<16 | a8<<24
//     other formats (sent as 16-bit pixels): h & 0xFFFF
//   PspSimHash (all uint32 arithmetic, wrapping):
//     s = x*0x9E3779B1 ^ y*0x85EBCA77 ^ n*0xC2B2AE3D;
//     s ^= s >> 15; s *= 0x2C1B3C6D; s ^= s >> 12; s *= 0x297A2D39; s ^= s >> 15.
//
// Scenario text: one directive a line; '#' starts a comment; numbers are decimal or 0x-hex;
// texts are in double quotes (\" \\ \n \xHH escapes). Unknown or malformed lines are
// skipped and reported (errors out-parameter, and a "scenario_error" log line).
//   fps F                    frames per second (default 60; 0 = no frames; fractions allowed)
//   format F                 pixel format, frameMode bits 4-7 (default 0; 0-15)
//   display_format D         frameMode bits 0-3 (default: equal to format)
//   flags V                  row flags ORed into frameMode (0x100, 0x200, 0x400)
//   mode V                   the whole frameMode word (overrides format, display_format, flags)
//   start_frame N            first frame number (default 1)
//   step S                   frame number increment (default 1)
//   skip N [N ...]           frame numbers never sent
//   gap K M                  of every M frame slots, the last K are not sent
//   frames N                 send at most N frames in the run (default unlimited)
//   transfer on|off          transfer state at the start of each connection (default off)
//   hello on|off             whether the plug-in answers the probe with a HelloCommand
//   hello_delay_ms D         delay between the probe and the HelloCommand (default 0)
//   probe_fail C             the first C hello probe writes fail with -5
//   open_fail C / config_fail C / claim_fail C   the first C such calls on the PSP fail
//                            (claim_fail: the interface is busy, held by another program)
//   open_denied C            the first C opens of the PSP are refused for want of permission
//                            (libusb0.dll: no handle; libusb-1.0 face: LIBUSB_ERROR_ACCESS)
//   log PATH|off             the log file (the rest of the line is the path)
//   log_frames on|off        log a line per frame sent (default on)
//   log_pad all|changes|off  pad commands: log each, only those whose values changed, or none
//                            (default all; the counters count every one)
//   log_frame_read on|off    log a frame_read line when the last byte of a frame's data
//                            phase is read (default off)
//   count_refreshes on|off   frame numbers count the display's refreshes (default off; see
//                            "Frame numbers" above)
//   pace_by_pads N [max_ms M]  each frame after the first also waits until the program has
//                            written N pad commands since it took the frame before (came
//                            back to read after its last byte), or M ms (default 250) have
//                            passed since then. The program sends one pad command a pass,
//                            so with N = 2 a pass has begun after the frame was handed on:
//                            no frame is overwritten unseen while passes keep coming, however
//                            busy the machine, and a pass held up longer than M still loses
//                            frames.
//   text TRIGGER "TEXT" [noterm]   a text message (noterm: no terminating zero)
//   EVENT TRIGGER [ARGS]     a fault or packet, once, where TRIGGER is
//       at_ms T    T ms after the simulator was configured (the first usb_init in the DLL)
//       at_frame K once K frames have been sent in the run
//       at_pad K   once the program's K-th pad command in the run has been taken
//     and EVENT is one of
//       unplug [for_ms D]    the PSP leaves the bus (for D ms; for good without for_ms)
//       read_error [code C]  the next read fails for reason C (default -5; -32 a stalled
//                            endpoint, -19 the device gone, -75 an overflow)
//       idle for_ms D        no frames for D ms (reads time out meanwhile)
//       short [bytes B]      a packet of B bytes (default 2; 0-3) of the async magic's start
//       oversize [n N]       a BulkHeader announcing N bytes (default 2 MiB) and N data bytes
//       big_p [p P]          a frame whose FrameHeader says P (default 0x7FFFFFF0) pixel bytes
//       p_over_sent          a frame whose P is the full frame size but whose data phase
//                            holds only 1000 pixel bytes
//       cut [bytes B]        a frame whose BulkHeader announces the full size but whose data
//                            phase ends after B bytes (default 1016): the piece read that
//                            reaches the end returns fewer bytes than asked
//       stall [bytes B]      as cut, but the sender then stops: the piece read that reaches
//                            the end waits for its time-out and returns -116 (libusb-win32
//                            keeps no count); through the libusb-1.0 face it returns
//                            LIBUSB_ERROR_TIMEOUT with the bytes that arrived as its count
//       bad_hello [word1 W]  a HelloCommand with word 1 = W (default 0x12345678)
//       short_hello          an 11-byte HelloCommand
//       hello                a good HelloCommand (as a plug-in restarting its side would)
//       short_async          a 23-byte async packet with word 3 = 1
//       async_word3 [value V] a text message with word 3 = V (default 2): not a text
//       short_bulk           an 11-byte BulkHeader
//       empty_bulk           a BulkHeader with N = 0
//       raw HEXBYTES...      any packet, e.g. raw 13 08 2f 78
//       format F / flags V / mode V   change the frame format from then on
//       stop_commands        the plug-in's command reader is stuck from then on: every
//                            write on EP 3 waits for its whole time-out and returns -116
//                            (reads and EP 2 go on; the write is logged with that result)
//       take_commands        the reader is back: waiting and later EP 3 writes are taken
//
// Log file: one JSON object a line, flushed at once. Every line has "t_ms" (milliseconds since
// configuration, 3 decimals) and "kind". Writes by the program add "ep", "size", "result";
//   hello_probe, hello_reply                       (EP 2)
//   settings, pad with "channel", "v1", "v2" as "0x%08X"   (EP 3)
//   unknown with "hex" (at most the first 64 bytes)
// Commands: commands_stopped, commands_taken (stop_commands, take_commands).
// Lifecycle: init, find_devices ("changes"; only a search that saw changes), open ("device"
// "VVVV:PPPP", "result" 0 or -1), config ("value"), claim/release ("interface"), close,
// reset, unplug, replug (each with "result" where the call has one). What the plug-in
// sends: hello (word1), frame ("n", "mode", "bytes", "gen_us": microseconds spent making its
// pixels, by the reader ahead of the frame's time with the lock given up: a command write
// never waits for a picture), text ("text"), fault ("fault", "detail"). With log_frame_read: frame_read ("n",
// "wall_us": microseconds since 1970 on the wall clock, read as the reader takes the frame's
// last byte; and on each settings and pad write, as the program writes it).
// Errors: scenario_error.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/usb_abi.h"

constexpr uint16_t PspVendor = 0x054C;
constexpr uint16_t PspProduct = 0x01C9;
constexpr int PspSimWidth = 480;
constexpr int PspSimHeight = 272;
// Reasons the engine gives (see "Device rules" above).
constexpr int PspSimNoDevice = -19;   // ENODEV: the PSP left the bus, or re-enumerated
constexpr int PspSimIoError = -5;     // EIO: default injected read error, foreign-device transfers
constexpr int PspSimInvalid = -22;    // EINVAL: wrong endpoint, configuration, interface or handle
constexpr int PspSimAccess = -13;     // EACCES: open refused for want of permission (open_denied)
constexpr int PspSimStall = -32;      // EPIPE: the endpoint halted (read_error code -32)
constexpr int PspSimBusy = -16;       // EBUSY: the interface is held elsewhere (claim_fail)
constexpr int PspSimUnclaimed = -1;   // EPERM: a transfer before the interface was claimed
constexpr int PspSimNoMemory = -12;   // ENOMEM

// libusb-win32's result for an engine result: transfer is true for usb_bulk_read/write.
int PspSimLibusb0Result(int reason, bool transfer);

// --- the picture ---
uint32_t PspSimHash(uint32_t x, uint32_t y, uint32_t n);
// Raw pixel of frame number n at (x, y), 0 <= x < 480, 0 <= y < 272 (0 outside).
uint32_t PspSimPixel(uint32_t pixelFormat, uint32_t x, uint32_t y, uint32_t n);
// Bytes per pixel on the wire: 4 for format 3, else 2.
uint32_t PspSimBytesPerPixel(uint32_t pixelFormat);
// The full data phase of one frame: FrameHeader (word 0 = index) and 480 x 272 pixels.
std::vector<uint8_t> PspSimFrameData(uint32_t frameMode, uint32_t frameNumber, uint32_t index = 0);
// The same into data, whose storage is kept when it is large enough.
void PspSimFillFrame(std::vector<uint8_t>& data, uint32_t frameMode, uint32_t frameNumber,
                     uint32_t index);

// --- configuration ---
// Replaces the scenario, resets every state, counter and record, restarts the clock, and
// (re)opens the log file named by the scenario; with no `log` line no file is written.
// Returns false when some lines were skipped (described in *errors, one a line).
bool PspSimConfigure(const std::string& scenarioText, std::string* errors = nullptr);
// For the DLL: the file named by QUOVIX_PSP_SCENARIO, or the defaults when it is unset or
// unreadable; the log defaults to psp_sim.log in the working directory.
void PspSimConfigureFromEnvironment();
// Back to the defaults with no log file (as PspSimConfigure("")).
// Configure and Reset rebuild the bus records: call them while no other thread is inside a
// simulator call or walking the bus (stop the link thread first). Handles from before are dead.
void PspSimReset();
// The wall clock of frame_read lines, in microseconds since 1970 (null: the C++ system
// clock). The DLL sets the precise system time of Windows.
void PspSimSetWallClock(int64_t (*microseconds)());

// The libusb 0.1 table bound to the global simulator, with libusb-win32's results.
const UsbApi& PspSimUsbApi();
// The same calls with the engine's own reasons, for the other faces of the device.
const UsbApi& PspSimDeviceApi();
// For other faces of the same device (the host-side libusb-1.0, libusb1_sim.cpp): open with
// the reason when there is no handle (0, PspSimNoDevice, PspSimAccess, PspSimIoError or
// PspSimInvalid), and a read (reasons) that also reports the bytes of one that timed out
// part way.
int PspSimOpen(usb_device* dev, usb_dev_handle** handle);
int PspSimBulkRead(usb_dev_handle* handle, int ep, char* bytes, int size, int timeoutMs,
                   int* transferred);

// --- control from tests (all thread-safe) ---
void PspSimUnplug();  // the PSP leaves the bus now
void PspSimReplug();  // and comes back (a new device)
// A packet delivered whole by a coming read, ahead of generated traffic.
void PspSimInjectPacket(const std::vector<uint8_t>& packet);
// Bytes delivered in the piece sizes the reader asks (a data phase), ahead of generated traffic.
void PspSimInjectStream(const std::vector<uint8_t>& bytes);
// The next read returns code (negative).
void PspSimInjectReadError(int code);
// Sends a text message at the next read (as the `text` directive).
void PspSimSendText(const std::string& text);
// The plug-in's command reader stops (false) or takes commands again (true), as the
// stop_commands and take_commands events.
void PspSimTakeCommands(bool take);

struct PspSimCounters {
  int64_t reads = 0;          // usb_bulk_read calls on the PSP
  int64_t readTimeouts = 0;   // of which returned -116
  int64_t readErrors = 0;     // of which returned another negative code
  int64_t writes = 0;         // usb_bulk_write calls on the PSP
  int64_t writeErrors = 0;
  int64_t stalledWrites = 0;  // EP 3 writes that waited for their time-out (stop_commands)
  int32_t waitingWrites = 0;  // EP 3 writes waiting for the stuck command reader now
  int64_t helloProbes = 0, helloReplies = 0, settingsCommands = 0, padCommands = 0;
  int64_t unknownWrites = 0;
  int64_t hellosSent = 0, framesSent = 0, textsSent = 0, faultsFired = 0;
  int64_t opens = 0, foreignOpens = 0, closes = 0, resets = 0, claims = 0, releases = 0;
  int64_t bigReads = 0;       // reads that asked for more than 65,536 bytes
  int32_t openHandles = 0;    // opened and not closed
  int32_t connection = 0;     // PSP device generation: +1 at each unplug and each reset
  bool plugged = true;
  bool linked = false;        // hello reply received on the current connection
  bool transferOn = false;
  uint32_t lastFrameNumber = 0;   // of the newest frame sent
  uint32_t lastSettings1 = 0, lastSettings2 = 0;  // values of the newest settings command
  uint32_t lastPad1 = 0, lastPad2 = 0;            // values of the newest pad command
};
PspSimCounters PspSimGetCounters();

struct PspSimWrite {
  double tMs = 0;
  int ep = 0;
  std::string kind;  // hello_probe, hello_reply, settings, pad, unknown
  std::vector<uint8_t> bytes;
  int result = 0;
  uint32_t v1 = 0, v2 = 0;  // settings and pad values
};
// Every write the program made on the PSP since configuration (the first 100,000 kept).
std::vector<PspSimWrite> PspSimWrites();

// Waits (bounded by timeoutMs) until condition(counters) holds; true if it did. The
// condition is re-tested whenever the simulator's state changes.
bool PspSimWaitUntil(const std::function<bool(const PspSimCounters&)>& condition, int timeoutMs);
