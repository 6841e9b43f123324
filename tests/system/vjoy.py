"""Virtual joysticks inside Wine's own joystick stack, for the system tests.

tools/virtual_joystick is preloaded into every process of a JoyRig's Wine; in the device host
(Wine's bus driver with its SDL2 backend) it attaches and drives SDL2 virtual joysticks as the
command file written here tells it. The program under test meets them through DirectInput as
real game controllers. Each JoyRig has its own wineserver, so its device host, preload and
joysticks end with it.
"""
import json
import os
import re
import shutil
import subprocess
import time
from pathlib import Path

import psp_sim
from harness import WIN_DIR, Quovix, Rig, wait_for

LIB = Path(os.environ.get("QUOVIX_VJOY_LIB",
                          Path(__file__).resolve().parents[2] / "build/virtual_joystick/virtual_joystick.so"))

# The USB identity the tool gives joystick ID: vendor, product + ID (tools/virtual_joystick).
VENDOR, PRODUCT, MAX_PADS = 0x1209, 0x7100, 64

BLINK_MS = 20

# SDL hat bits.
HAT_UP, HAT_RIGHT, HAT_DOWN, HAT_LEFT = 1, 2, 4, 8


def available():
    return LIB.is_file()


class JoyRig(Rig):
    """A Rig whose Wine has the virtual joystick tool in its device host."""

    def __init__(self, name):
        self.conversation = None
        base = Path(os.environ.get("TMPDIR", "/tmp"))
        conversation = Path(base) / f"quovix-vjoy-{name}-{os.getpid()}-{time.monotonic_ns()}"
        conversation.mkdir(parents=True)
        self.conversation = conversation
        (conversation / "commands").write_bytes(b"")
        super().__init__(name, env={"LD_PRELOAD": str(LIB), "QUOVIX_VJOY_DIR": str(conversation)})
        self.seq = 0
        self.replies_offset = 0
        self.replies = {}
        wait_for(lambda: (conversation / "ready").exists(), 60,
                 "the virtual joystick tool in Wine's device host")

    def close(self):
        try:
            super().close()
        finally:
            if self.conversation:
                shutil.rmtree(self.conversation, ignore_errors=True)

    # --- the conversation ---
    def _read_replies(self):
        path = self.conversation / "replies"
        try:
            with open(path, "rb") as f:
                f.seek(self.replies_offset)
                chunk = f.read()
        except FileNotFoundError:
            return
        end = chunk.rfind(b"\n") + 1
        self.replies_offset += end
        for line in chunk[:end].decode().splitlines():
            seq, _, rest = line.partition(" ")
            self.replies[int(seq)] = rest

    def send(self, *commands, timeout=30):
        """Sends command lines ("attach 0", "buttons 0 5", ...) in one write and waits until
        each is done; returns the value each gave. A command the tool refuses fails here."""
        first = self.seq + 1
        lines = []
        for c in commands:
            self.seq += 1
            lines.append(f"{self.seq} {c}\n")
        with open(self.conversation / "commands", "a") as f:
            f.write("".join(lines))
        last = self.seq

        def done():
            self._read_replies()
            return last in self.replies
        wait_for(done, timeout, f"the virtual joystick tool to do {commands}", interval=0.01)
        values = []
        for seq, c in zip(range(first, last + 1), commands):
            status, _, value = self.replies.pop(seq).partition(" ")
            assert status == "ok", f"virtual joystick: {c!r} failed: {value}"
            values.append(value)
        return values

    # --- joysticks ---
    def in_wine(self):
        """The joysticks of ours among the HID devices Wine has present (as DirectInput
        enumerates them)."""
        r = subprocess.run(["wine", str(WIN_DIR / "wprobe.exe"), "hid"], env=self.env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        found = set()
        for path in json.loads(r.stdout.decode() or "[]"):
            m = re.search(r"vid_([0-9a-f]{4})&pid_([0-9a-f]{4})", path.lower())
            if m and int(m[1], 16) == VENDOR and 0 <= int(m[2], 16) - PRODUCT < MAX_PADS:
                found.add(int(m[2], 16) - PRODUCT)
        return found

    def attach(self, *pads, settle=True):
        """Plugs joysticks in; with settle, returns once Wine has their HID devices, so a
        program started then finds them all, in this order. A button pressed at once after
        plugging in may stay unseen until it changes (Wine's bus driver starts the device
        without it): see blink."""
        values = self.send(*(f"attach {p}" for p in pads))
        if settle:
            wait_for(lambda: set(pads) <= self.in_wine(), 30, f"joysticks {pads} in Wine",
                     interval=0.02)
        return values

    def blink(self, pad, button, ms=BLINK_MS):
        """Presses and lets go of a button every ms milliseconds (0: stops, button up)."""
        self.send(f"blink {pad} {button} {ms}")

    def tap(self, pad, button, ms):
        """Presses a button and lets it go ms milliseconds later (returns at the press)."""
        self.send(f"tap {pad} {button} {ms}")

    def detach(self, *pads, settle=False):
        """Pulls joysticks out; the tool answers once Wine has stopped their devices, with
        settle once their HID devices are gone as well."""
        values = self.send(*(f"detach {p}" for p in pads))
        if settle:
            wait_for(lambda: not set(pads) & self.in_wine(), 30, f"joysticks {pads} gone",
                     interval=0.02)
        return values

    def detach_all(self):
        self.send("detach_all")
        wait_for(lambda: not self.in_wine(), 30, "every joystick gone from Wine", interval=0.02)

    def buttons(self, pad, mask):
        self.send(f"buttons {pad} {mask:x}")

    def axes(self, pad, **values):
        """Sets axes by their DirectInput names: x, y, z, rx, ry, rz."""
        self.send(*(f"axis {pad} {SDL_AXIS[name]} {v}" for name, v in values.items()))

    def hat(self, pad, hat, bits):
        self.send(f"hat {pad} {hat} {bits}")

    def centre(self, pad):
        """Every button up, every axis at rest, every hat centred."""
        self.send(f"buttons {pad} 0", *(f"axis {pad} {a} 0" for a in range(6)),
                  *(f"hat {pad} {h} 0" for h in range(4)))


# SDL's axis numbers of the virtual joystick for the DirectInput axes they arrive as (axis 6,
# the slider, is read by no mapping).
SDL_AXIS = {"x": 0, "y": 1, "z": 2, "rx": 3, "ry": 4, "rz": 5}


# --- the program with joysticks, seen through the simulated PSP's pad commands ---
PSP = psp_sim.scenario("fps 0", "log_pad changes")
CENTRE = 0x00800080  # analog word of a centred stick: y << 16 | x
SLOT_BITS = [13, 14, 15, 12, 8, 9, 4, 5, 6, 7, 0, 3, 16, 22, 23, 20, 21]  # PSP bit of slot i
UP, RIGHT, DOWN, LEFT = 0x10, 0x20, 0x40, 0x80  # PSP direction bits


def stick(x, y):
    return y << 16 | x


def pad_states(records):
    """(button word, analog word) of every pad command logged (log_pad changes: each change)."""
    return [(psp_sim.value(r, "v1"), psp_sim.value(r, "v2"))
            for r in psp_sim.of_kind(records, "pad") if r["result"] == 24]


def start(rig, runs, name, **settings):
    """quovix.exe, active, with the settings record given by fields (joyButton as
    {slot: mask}), linked to a simulated PSP that logs every change of the pad state."""
    from settings_ui import record
    q = Quovix(rig, name, settings=record(**settings), psp=PSP)
    runs.append(q)
    q.start()
    w = q.wait_window()
    q.focus(w["hwnd"])
    q.wait_psp(pad_states, what="the first pad command")
    q.hwnd = w["hwnd"]
    return q


def last_state(q):
    states = pad_states(q.psp_log())
    return states[-1] if states else None


def expect(q, action, buttons, analog=CENTRE, what=None, timeout=30):
    """Runs action() and waits until the PSP's pad state is (buttons, analog); analog None
    takes any stick. On the way there no button may show up that is neither in the state
    before nor in the one expected; returns every state logged since action() began."""
    mark = len(pad_states(q.psp_log()))
    before = last_state(q)
    action()

    def reached(records):
        b, a = pad_states(records)[-1]
        return b == buttons and (analog is None or a == analog)
    q.wait_psp(reached, timeout=timeout, what=what or f"pad state {buttons:#x}, stick {analog}")
    seen = pad_states(q.psp_log())[mark:]
    allowed = buttons | (before[0] if before else 0)
    stray = [s for s in seen if s[0] & ~allowed]
    assert not stray, f"buttons pressed on the way to {buttons:#x}: {stray}"
    return seen
