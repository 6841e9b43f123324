"""Sound capture with playback and the WAV file, with a real audio server under Wine."""
import os
import re
import shutil
import struct
import subprocess
import time
import wave

import pytest

import psp_sim

from audio import BUFFER_BYTES, RATE, PulseServer, is_sine, left_channel, sox_stat, soxi, tone
from harness import WIN_DIR, Quovix, default_settings, wait_for
from screen_pixels import grab_client, read_text, source_text

HEADER_BYTES = 46
FRAMES_PER_BUFFER = BUFFER_BYTES // 4
NO_SERVER = {"PULSE_SERVER": "unix:/nonexistent/quovix/native"}


@pytest.fixture(scope="module")
def pulse():
    server = PulseServer()
    yield server
    server.close()


def check_wav(path):
    """Checks a finished WAV file with Python's wave module, soxi and its own size fields;
    returns its frame count."""
    data = path.read_bytes()
    size = len(data)
    assert data[:4] == b"RIFF" and data[8:16] == b"WAVEfmt " and data[38:42] == b"data"
    riff_size, = struct.unpack_from("<I", data, 4)
    data_size, = struct.unpack_from("<I", data, 42)
    assert riff_size == size - 8
    assert data_size == size - HEADER_BYTES
    assert data_size % BUFFER_BYTES == 0
    with wave.open(str(path)) as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getcomptype()) == \
            (2, 2, RATE, "NONE")
        frames = w.getnframes()
    assert frames == data_size // 4
    assert (soxi(path, "-r"), soxi(path, "-c"), soxi(path, "-b")) == ("44100", "2", "16")
    assert soxi(path, "-s") == str(frames)
    return frames


def numbered_frames(path):
    """The frame numbers that sound_check wrote: left = low 16 bits, right = high 16 bits."""
    with wave.open(str(path)) as w:
        raw = w.readframes(w.getnframes())
    return list(struct.unpack(f"<{len(raw) // 4}I", raw))


def run_tool(rig, name, *args, env=None, timeout=60):
    d = rig.workdir(name)
    shutil.copy(WIN_DIR / "sound_check.exe", d)
    r = subprocess.run(["wine", "sound_check.exe", *map(str, args)], cwd=d,
                       env=dict(rig.env, **(env or {})), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=timeout)
    return d, r.stdout.decode("latin-1")


def test_sound_check_records_and_plays_back_the_sine(rig, pulse, tmp_path):
    assert not is_sine(left_channel(pulse.record_output(tmp_path / "before.raw", 0.5)))
    d = rig.workdir("tool-run")
    shutil.copy(WIN_DIR / "sound_check.exe", d)
    out = open(d / "stdout.txt", "wb")
    p = subprocess.Popen(["wine", "sound_check.exe", "run", "rec", "4"], cwd=d,
                         env=dict(rig.env, **pulse.env), stdin=subprocess.DEVNULL, stdout=out,
                         stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: b"recording" in (d / "stdout.txt").read_bytes(), 30, "the devices to run")
        # Half-second samples until one is clean: a loaded machine may start the output
        # with gaps, which bend the measured frequency.
        wait_for(lambda: is_sine(left_channel(pulse.record_output(tmp_path / "played.raw", 0.5))),
                 30, "the sine played back on the output")
        assert p.wait(60) == 0
    finally:
        if p.poll() is None:
            p.kill()
    text = (d / "stdout.txt").read_text()
    assert "overlay" not in text
    seconds = float(text.split("recorded ")[1].split()[0])
    frames = check_wav(d / "rec.wav")
    # No more than the time the file was open allows, plus what the eight buffers of the ring
    # may already hold when it opens (one buffer per second of slack besides), and most of
    # it: how closely it follows the clock depends on the audio server keeping up, which on a
    # loaded machine it does not always do.
    assert seconds / 2 <= frames / RATE <= seconds + 8 / 30 + (seconds + 1) / 30, \
        (frames / RATE, seconds)
    stat = sox_stat(d / "rec.wav")
    assert abs(stat["Rough   frequency"] - 1000) < 20, stat


def test_wav_series_through_the_multimedia_file_functions(rig):
    # 7 buffers with room for 3 per file: 3 + 3 + 1, every frame once and in order.
    d, out = run_tool(rig, "series", "wav", "rec", 7, 3 * BUFFER_BYTES)
    assert "parts 3" in out
    names = ["rec.wav", "rec_2.wav", "rec_3.wav"]
    assert sorted(p.name for p in d.glob("rec*.wav")) == names
    assert [check_wav(d / n) for n in names] == [3 * FRAMES_PER_BUFFER] * 2 + [FRAMES_PER_BUFFER]
    frames = sum((numbered_frames(d / n) for n in names), [])
    assert frames == list(range(7 * FRAMES_PER_BUFFER))


def test_without_an_audio_server_both_devices_report_their_error(rig):
    d, out = run_tool(rig, "no-server", "run", "nos", 1, env=NO_SERVER)
    assert "overlay 0 0 WaveIn Error1 (0x00000002)" in out
    assert "stopped" in out
    # Nothing was captured, and the file is still complete.
    assert check_wav(d / "nos.wav") == 0


def start_with_sound(rig, runs, name, env):
    q = Quovix(rig, name, settings=default_settings(wavEnable=1))
    q.env.update(env)
    runs.append(q)
    q.start()
    return q, q.wait_window()


ERRORS = ["WaveIn Error1 (0x00000002)", "WaveOut Error1 (0x00000002)"]


def lines_shown(q, w, lines, height=272):
    """Each line of lines, {(x, y): text}, on the picture; (x, None) for a notice at the
    bottom left, above the keyboard hint's two lines."""
    p = grab_client(q.rig, w, q.dir / "shot.png")
    if not p:
        return False
    for (x, y), text in lines.items():
        rows = text.split("\n")
        top = height - 7 * (2 + len(rows)) if y is None else y
        if any(read_text(p, x, top + 7 * i, len(r)) != r for i, r in enumerate(rows)):
            return False
    return True


def test_program_without_an_audio_server_shows_both_errors_and_records_no_empty_wav(rig, runs):
    q, w = start_with_sound(rig, runs, "no-server", NO_SERVER)
    errors = {(0, 0): ERRORS[0], (0, 7): ERRORS[1]}
    wait_for(lambda: lines_shown(q, w, errors), 30, "the two error lines")
    # F12 with only WAV on: there is nothing to record, it says so, and no file is left.
    q.key(w["hwnd"], VK_F12)
    told = dict(errors)
    told[(0, None)] = source_text("app/key_notice.h", "NoSoundInputText")
    wait_for(lambda: lines_shown(q, w, told), 30, "the notice of F12")
    assert not list((q.dir / "Capture").glob("*.wav"))
    assert lines_shown(q, w, errors)  # the lines stay, and no "REC" came over them
    assert q.close() == 0
    assert not list((q.dir / "Capture").glob("*"))


def test_rec_and_the_sound_errors_each_keep_a_line_of_their_own(rig, runs):
    # Movie and sound on, no sound device: F12 records the movie alone.
    q = Quovix(rig, "rec-rows", settings=default_settings(wavEnable=1, aviEnable=1),
               psp=psp_sim.scenario("format 3", "fps 30"))
    q.env.update(NO_SERVER)
    runs.append(q)
    q.start()
    w = q.wait_window()
    wait_for(lambda: lines_shown(q, w, {(0, 0): ERRORS[0], (0, 7): ERRORS[1]}), 30,
             "the two error lines")
    q.key(w["hwnd"], VK_F12)
    rows = {(0, 0): "REC", (0, 7): ERRORS[0], (0, 14): ERRORS[1],
            (0, None): source_text("app/key_notice.h", "MovieWithoutSoundText")}
    wait_for(lambda: lines_shown(q, w, rows), 30, "REC above the two error lines")
    shot = grab_client(rig, w, q.dir / "rows.png")
    assert read_text(shot, 0, 0, 4) == "REC "  # nothing of another line drawn over it
    q.key(w["hwnd"], VK_F12)
    assert q.close() == 0
    assert [p.suffix for p in (q.dir / "Capture").iterdir()] == [".avi"]


def test_program_plays_back_the_captured_sine(rig, runs, pulse, tmp_path):
    q, _ = start_with_sound(rig, runs, "playback", pulse.env)
    wait_for(lambda: is_sine(left_channel(pulse.record_output(tmp_path / "out.raw", 0.5))), 30,
             "the sine played back on the output")
    assert q.close() == 0
    # Once the program is gone the output is silent again.
    assert tone(left_channel(pulse.record_output(tmp_path / "after.raw", 0.5)))[1] < 0.01


# --- the whole program: F12 records, the overlay shows device errors ---

VK_F12 = 0x7B


def finished(path):
    data = path.read_bytes()
    return len(data) >= HEADER_BYTES and struct.unpack_from("<I", data, 4)[0] == len(data) - 8


def recording_file(q):
    return wait_for(lambda: next((q.dir / "Capture").glob("*.wav"), None), 30, "the WAV file")


def test_f12_records_the_captured_sine(rig, runs, pulse, tmp_path):
    q, w = start_with_sound(rig, runs, "f12", pulse.env)
    wait_for(lambda: is_sine(left_channel(pulse.record_output(tmp_path / "out.raw", 0.5))), 30,
             "the sine played back on the output")
    before_start = time.monotonic()
    q.key(w["hwnd"], VK_F12)
    path = recording_file(q)
    assert re.fullmatch(r"\d{14}(_\d+)?\.wav", path.name)
    # About five seconds of sound on disk.
    wait_for(lambda: path.stat().st_size >= HEADER_BYTES + 150 * BUFFER_BYTES, 30, "5 s of sound")
    q.key(w["hwnd"], VK_F12)
    wait_for(lambda: finished(path), 30, "the finished file")
    # The file was open within these seconds, however late a busy machine took either key
    # (the program reads a key in a pass after the press has returned).
    seconds = time.monotonic() - before_start
    frames = check_wav(path)
    # Never more sound than the time the file was open and the ring's eight buffers; at
    # least the five seconds seen on disk. How close it comes to the wall time depends on
    # the machine keeping its eight buffers (a quarter of a second) moving, which a loaded
    # machine does not always do.
    assert frames >= 150 * FRAMES_PER_BUFFER
    assert frames / RATE <= seconds + 8 / 30 + (seconds + 1) / 30, (frames / RATE, seconds)
    stat = sox_stat(path)
    assert abs(stat["Rough   frequency"] - 1000) < 20, stat
    assert list((q.dir / "Capture").glob("*.avi")) == []  # the movie is off
    assert q.close() == 0


def test_recording_running_at_exit_is_finished(rig, runs, pulse, tmp_path):
    q, w = start_with_sound(rig, runs, "f12-exit", pulse.env)
    wait_for(lambda: is_sine(left_channel(pulse.record_output(tmp_path / "out.raw", 0.5))), 30,
             "the sine played back on the output")
    q.key(w["hwnd"], VK_F12)
    path = recording_file(q)
    wait_for(lambda: path.stat().st_size >= HEADER_BYTES + 30 * BUFFER_BYTES, 30, "1 s of sound")
    assert q.close() == 0
    assert check_wav(path) >= 30 * FRAMES_PER_BUFFER


# Last, so that its 2 GiB of writes settle after every timed test.
@pytest.mark.skipif(os.environ.get("QUOVIX_LONG") != "1", reason="writes 2 GiB: QUOVIX_LONG=1 ctest -R system.sound")
def test_wav_series_at_the_real_limit(rig):
    full = (0x7FFFFFFF - HEADER_BYTES) // BUFFER_BYTES   # buffers in one full file
    d, out = run_tool(rig, "real-limit", "wav", "rec", full + 2, timeout=600)
    try:
        assert "parts 2" in out
        assert (d / "rec.wav").stat().st_size == HEADER_BYTES + full * BUFFER_BYTES
        assert check_wav(d / "rec.wav") == full * FRAMES_PER_BUFFER
        assert check_wav(d / "rec_2.wav") == 2 * FRAMES_PER_BUFFER
        with wave.open(str(d / "rec.wav")) as w:
            w.setpos(w.getnframes() - 3)
            tail = list(struct.unpack("<3I", w.readframes(3)))
        head = numbered_frames(d / "rec_2.wav")[:3]
        seam = full * FRAMES_PER_BUFFER
        assert tail + head == list(range(seam - 3, seam + 3))
    finally:
        for p in d.glob("rec*.wav"):
            p.unlink()
