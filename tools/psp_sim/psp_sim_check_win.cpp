// psp_sim_check: drives the libusb0.dll beside it as a link would, for the system tests of
// the simulated PSP under Wine. Prints one JSON object on standard output.
//   psp_sim_check FRAMES OUTFILE
// walks the bus, claims the PSP, reads once before the probe (time-out 200 ms), does the hello
// exchange, sends settings with transfer on, reads FRAMES frames (their data phases are
// appended to OUTFILE) and the packets between them, sends one pad command, switches transfer
// off, reads once more (time-out 200 ms), and releases, resets and closes the device.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/usb_abi.h"

namespace {

UsbApi api;

bool Load() {
  HMODULE dll = LoadLibraryA("libusb0.dll");
  if (!dll) return false;
  void** slots = reinterpret_cast<void**>(&api);
  for (size_t i = 0; i < sizeof UsbApiNames / sizeof UsbApiNames[0]; i++) {
    slots[i] = reinterpret_cast<void*>(GetProcAddress(dll, UsbApiNames[i]));
    if (!slots[i]) return false;
  }
  return true;
}

uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int WriteWords(usb_dev_handle* h, int ep, std::vector<uint32_t> words) {
  std::vector<uint8_t> b;
  for (uint32_t w : words)
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(w >> (8 * i)));
  return api.usb_bulk_write(h, ep, reinterpret_cast<char*>(b.data()), int(b.size()), 10000);
}

std::string Hex(const uint8_t* p, int n) {
  std::string s;
  char b[4];
  for (int i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

double NowMs() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) * 1000.0 / double(f.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::puts("{\"error\":\"usage: psp_sim_check FRAMES OUTFILE\"}");
    return 2;
  }
  const int frames = std::atoi(argv[1]);
  if (!Load()) {
    std::puts("{\"error\":\"libusb0.dll not loaded\"}");
    return 1;
  }
  FILE* out = std::fopen(argv[2], "wb");
  std::string json = "{";
  api.usb_init();
  api.usb_find_busses();
  api.usb_find_devices();
  json += "\"devices\":[";
  usb_device* psp = nullptr;
  bool first = true;
  for (usb_bus* b = api.usb_get_busses(); b; b = b->next) {
    for (usb_device* d = b->devices; d; d = d->next) {
      char name[64];
      std::snprintf(name, sizeof name, "%s\"%s/%04X:%04X\"", first ? "" : ",", b->dirname,
                    d->descriptor.idVendor, d->descriptor.idProduct);
      json += name;
      first = false;
      if (d->descriptor.idVendor == 0x054C && d->descriptor.idProduct == 0x01C9) psp = d;
    }
  }
  json += "]";
  usb_dev_handle* h = psp ? api.usb_open(psp) : nullptr;
  if (!h || api.usb_set_configuration(h, 1) != 0 || api.usb_claim_interface(h, 0) != 0) {
    std::printf("%s,\"error\":\"no PSP claimed\"}\n", json.c_str());
    return 1;
  }
  static uint8_t packet[512];
  static uint8_t data[4 << 20];
  char buf[256];
  double t = NowMs();
  int r = api.usb_bulk_read(h, 0x81, reinterpret_cast<char*>(packet), 512, 200);
  std::snprintf(buf, sizeof buf, ",\"before_probe\":{\"result\":%d,\"ms\":%.1f}", r, NowMs() - t);
  json += buf;
  json += ",\"probe\":" + std::to_string(WriteWords(h, 2, {0x782F0812}));
  r = api.usb_bulk_read(h, 0x81, reinterpret_cast<char*>(packet), 512, 1000);
  json += ",\"hello\":\"" + Hex(packet, r > 0 ? r : 0) + "\"";
  json += ",\"reply\":" + std::to_string(WriteWords(h, 2, {0x782F0812, 0x8FFC0000, 0}));
  json += ",\"settings\":" +
          std::to_string(WriteWords(h, 3, {0x782F0813, 4, 0x909ACCEF, 1, 0x10010001, 0x4058}));
  json += ",\"frames\":[";
  std::string packets;
  int got = 0, timeouts = 0;
  while (got < frames && timeouts < 20) {
    r = api.usb_bulk_read(h, 0x81, reinterpret_cast<char*>(packet), 512, 1000);
    if (r == UsbTimedOut) {
      timeouts++;
      continue;
    }
    if (r < 0) break;
    if (r >= 12 && Word(packet) == 0x782F0814) {
      const uint32_t n = Word(packet + 8);
      if (n > sizeof data) break;
      uint32_t done = 0;
      std::string pieces;
      while (done < n) {
        const int ask = int(n - done < 65536 ? n - done : 65536);
        const int p = api.usb_bulk_read(h, 0x81, reinterpret_cast<char*>(data + done), ask, 10000);
        pieces += (pieces.empty() ? "" : ",") + std::to_string(p);
        if (p != ask) break;
        done += uint32_t(p);
      }
      if (out) std::fwrite(data, 1, done, out);
      std::snprintf(buf, sizeof buf, "%s{\"bytes\":%u,\"n\":%u,\"mode\":%u,\"pieces\":[", got ? "," : "",
                    n, n >= 16 ? Word(data + 12) : 0, n >= 16 ? Word(data + 4) : 0);
      json += buf + pieces + "]}";
      got++;
    } else {
      packets += (packets.empty() ? "\"" : ",\"") + Hex(packet, r) + "\"";
    }
  }
  json += "],\"packets\":[" + packets + "]";
  json += ",\"pad\":" +
          std::to_string(WriteWords(h, 3, {0x782F0813, 4, 0x909ACCEF, 2, 0x8000, 0x00800080}));
  WriteWords(h, 3, {0x782F0813, 4, 0x909ACCEF, 1, 0x10010000, 0x4058});
  // What is already on its way may still come; then only time-outs.
  t = NowMs();
  // A frame in flight arrives in the reader's piece sizes: up to ~1,000 reads of 512 bytes.
  for (int i = 0; i < 4000; i++) {
    t = NowMs();
    r = api.usb_bulk_read(h, 0x81, reinterpret_cast<char*>(packet), 512, 200);
    if (r == UsbTimedOut) break;
  }
  std::snprintf(buf, sizeof buf, ",\"after_off\":{\"result\":%d,\"ms\":%.1f}", r, NowMs() - t);
  json += buf;
  json += ",\"release\":" + std::to_string(api.usb_release_interface(h, 0));
  json += ",\"reset\":" + std::to_string(api.usb_reset(h));
  json += ",\"close\":" + std::to_string(api.usb_close(h));
  if (out) std::fclose(out);
  std::printf("%s}\n", json.c_str());
  return 0;
}
