"""Joystick buttons through the real DirectInput of Wine to the PSP: every slot through its
mask, several joystick buttons on one slot, one button on several slots."""
import time

from vjoy import SLOT_BITS, expect, pad_states, start

# Slot i answers button i; slot 0 also buttons 17 and 18; button 24 presses slots 5, 9 and
# 16; button 31 presses slot 12. Buttons 19 to 23 and 25 to 30 are on no slot.
MASKS = {i: 1 << i for i in range(17)}
MASKS[0] |= 1 << 17 | 1 << 18
for _slot in (5, 9, 16):
    MASKS[_slot] |= 1 << 24
MASKS[12] |= 1 << 31
UNASSIGNED = sum(1 << b for b in list(range(19, 24)) + list(range(25, 31)))


def bits(*slots):
    return sum(1 << SLOT_BITS[s] for s in slots)


CASES = [(1 << i, bits(i)) for i in range(17)] + [
    (1 << 17, bits(0)),
    (1 << 18, bits(0)),
    (1 | 1 << 17 | 1 << 18, bits(0)),             # three buttons of one slot press it once
    (1 << 24, bits(5, 9, 16)),                     # one button, three slots
    (1 << 24 | 1 << 5, bits(5, 9, 16)),
    (1 << 31, bits(12)),
    (UNASSIGNED | 1 << 3, bits(3)),                # buttons on no slot add nothing
    (0xFFFFFFFF, bits(*range(17))),
]


def test_every_slot_answers_its_mask(joy, runs):
    joy.attach(0)
    q = start(joy, runs, "masks", joyButton=MASKS, inactiveInput=1)
    for pressed, word in CASES:
        expect(q, lambda: joy.buttons(0, pressed), word, what=f"buttons {pressed:#x}")
        expect(q, lambda: joy.buttons(0, 0), 0, what=f"buttons {pressed:#x} let go")
    assert q.close() == 0


def presses(states, word):
    """How often the button word went from without to with word's bits, state by state."""
    words = [b for b, _ in states]
    return sum(1 for a, b in zip(words, words[1:]) if not a & word and b & word == word)


# A tap of 4 ms, a quarter of a refresh, is read from the joystick's own change event: each
# reaches the PSP as a press and a release, however it falls against the main loop's passes.
def test_a_press_shorter_than_a_refresh_reaches_the_psp(joy, runs):
    joy.attach(0)
    q = start(joy, runs, "tap", joyButton=MASKS, inactiveInput=1)
    taps = 12
    expect(q, lambda: joy.buttons(0, 0), 0, what="nothing pressed")
    mark = len(pad_states(q.psp_log()))
    for k in range(taps):
        joy.tap(0, 0, 4)
        time.sleep(0.05)
    log = q.wait_psp(lambda r: presses(pad_states(r)[mark - 1:], bits(0)) >= taps and r, 30,
                     f"{taps} presses")
    states = pad_states(log)[mark - 1:]
    assert presses(states, bits(0)) == taps
    assert states[-1][0] == 0
    assert q.close() == 0
