// The hotkeys of the main window and the settings window, decided from a key message alone.
// A held key sends its key-down again at the keyboard's repeat rate; only the first press of
// a hotkey acts, so holding F12 toggles the recording once and holding ESC does not flap the
// settings window.
#pragma once
#include <cstdint>

enum class HotKey : uint8_t {
  None,
  Status,       // F1: the frame rate and pixel format lines
  Stats,        // F2: the statistics panel
  Display,      // F3: the PSP's screen transfer
  Frame,        // F4: thin frame or normal frame
  Screenshot,   // F11
  Recording,    // F12
  FullScreen,   // Alt+Enter
  Settings,     // ESC: open or close the settings window
};

// The hotkey a window message asks for: message is WM_KEYDOWN or WM_SYSKEYDOWN (any other
// message is none), key its virtual-key code and keyData its lParam, whose bit 30 says the
// key was already down (a repeat).
HotKey HotKeyOf(uint32_t message, uintptr_t key, uintptr_t keyData);
