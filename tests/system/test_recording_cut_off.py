"""Recordings that end without F12: every Wine process of the program killed (as a crash, a
forced end or a power cut leaves them) while a movie and sound record, then the program
started again in the same folder; and a disk that fills up during a recording. The files
are read with ffprobe, ffmpeg, Python's wave and sox."""
import os
import signal
import struct
import subprocess
import time
import wave
from fractions import Fraction
from pathlib import Path

import pytest

import psp_sim
from audio import BUFFER_BYTES, RATE, PulseServer, sox_stat
from harness import WIN_DIR, Quovix, default_settings, wait_for
from screen_pixels import grab_client, read_text
from test_capture import (PACED_SPLIT_SCENARIO, PSP_FPS, VK_F12, captures, check_movie,
                          check_split_movie, movie_parts, movie_rate, press, rec_gone,
                          rec_shown, sent_numbers, wait_frames, wait_screen_changes)

WAV_HEADER = 46
BYTES_PER_SECOND = 4 * RATE
NOTE = ".recording"
# The capture notices' first line: the top one, or the one below "REC" while it shows (the
# sound devices work here, so no error line takes a row).
NOTICE_Y, NOTICE_Y_BELOW_REC = 0, 7
FULL_DISK = "REC stopped: the disk is full"


@pytest.fixture(scope="module")
def pulse():
    server = PulseServer()
    yield server
    server.close()


def start(rig, runs, pulse, name, exe=None, scen=("format 3", "fps 30")):
    q = Quovix(rig, name, settings=default_settings(aviEnable=1, aviFps=0, wavEnable=1),
               psp=psp_sim.scenario(*scen), exe=exe)
    q.env.update(pulse.env)
    runs.append(q)
    q.start()
    return q, q.wait_window()


def start_recording(q, w):
    wait_frames(q, 5)
    press(q, w, VK_F12)
    wait_for(lambda: rec_shown(q, w), 30, '"REC"')


def kill_everything(q):
    """SIGKILL for every Wine process of the rig, the wineserver included: nothing of the
    program gets to finish a file."""
    os.kill(q.proc.pid, signal.SIGKILL)
    subprocess.run(["wineserver", "-k9"], env=q.rig.env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    wait_for(lambda: not running(q.proc.pid), 30, "the program to be gone")


def running(pid):
    """Whether the process still runs (a killed Wine process can stay a zombie a while)."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def restart(q):
    """Starts the program again in the same folder, with a wineserver of no stream of ours."""
    for args in (["wineserver", "-p"], ["wine", "cmd", "/c", "exit"]):
        subprocess.run(args, env=q.rig.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
    q.proc = None
    q.start()
    return q.wait_window()


def notice_shown(q, w, text, y=NOTICE_Y):
    """Whether the first notice line reads text ("" for none: its first cells are blank)."""
    p = grab_client(q.rig, w, q.dir / "notice.png")
    return p is not None and read_text(p, 0, y, len(text) or 8) == (text or " " * 8)


def note_rate(path):
    """The rate kept in the note beside a movie being written (its scale and rate words)."""
    note = (path.parent / (path.name + NOTE)).read_bytes()
    assert note[:4] == b"QVXM"
    scale, rate = struct.unpack_from("<II", note, 12)
    return Fraction(rate, scale)


def whole_chunks(path):
    """What a cut-off movie holds: (positions, frames) of its whole chunks after the room
    for the headers, and the rate its note keeps."""
    data = path.read_bytes()
    at, positions, frames = 0x800, 0, 0
    while at + 8 <= len(data) and data[at:at + 4] in (b"00db", b"00dc"):
        size, = struct.unpack_from("<I", data, at + 4)
        if at + 8 + size > len(data):
            break
        positions += 1
        frames += size > 0
        at += 8 + size + (size & 1)
    return positions, frames, note_rate(path)


def wav_sizes(path):
    data = path.read_bytes()
    riff, = struct.unpack_from("<I", data, 4)
    sized, = struct.unpack_from("<I", data, 42)
    return len(data) - WAV_HEADER, riff, sized


def check_cut_off_wav(path):
    """The WAV file as the kill left it: its sizes cover every whole buffer on disk but at
    most a second's worth, every sample read is the captured sine."""
    on_disk, riff, sized = wav_sizes(path)
    assert riff == sized + WAV_HEADER - 8
    assert sized % BUFFER_BYTES == 0 and sized <= on_disk
    assert on_disk - sized < BYTES_PER_SECOND, f"{on_disk - sized} bytes beyond the sizes"
    print(f"{path.name}: {sized / BYTES_PER_SECOND:.3f} s readable, "
          f"{(on_disk - sized) / BYTES_PER_SECOND * 1000:.0f} ms on disk beyond its sizes")
    with wave.open(str(path)) as wv:
        assert (wv.getnchannels(), wv.getsampwidth(), wv.getframerate()) == (2, 2, RATE)
        assert wv.getnframes() == sized // 4
        assert len(wv.readframes(wv.getnframes())) == sized
    if sized >= BYTES_PER_SECOND // 2:
        assert abs(sox_stat(path)["Rough   frequency"] - 1000) < 20
    return sized


def check_repaired(q, w, killed, sent):
    """After the restart: the user is told, and every movie is whole with all the frames its
    chunks held, each one a frame that the PSP sent (sent: before the kill), at the rate its
    note kept."""
    wait_for(lambda: not list((q.dir / "Capture").glob(f"*{NOTE}")), 60, "the repairs")
    # One line per file, for a few seconds from the start: the first one names the file
    # that the system lists first.
    lines = [f"Repaired cut-off movie {p.name}" for p in killed]
    wait_for(lambda: any(notice_shown(q, w, t) for t in lines), 30, "the repair notice")
    for path, (positions, frames, rate) in killed.items():
        stream, numbers, _, _ = check_movie(path, 1, sent)
        assert len(numbers) == frames, path.name
        assert int(stream["nb_frames"]) == positions, path.name
        assert movie_rate(stream) == rate, path.name
        print(f"{path.name}: {frames} frames in {positions} positions kept, "
              f"{len(sent) - sent.index(numbers[-1]) - 1} frames sent after the last one kept")


@pytest.mark.parametrize("moment", ["right-after-f12", "mid-stream"])
def test_killed_recording_is_whole_after_the_next_start(rig, runs, pulse, moment):
    q, w = start(rig, runs, pulse, f"kill-{moment}")
    start_recording(q, w)
    if moment == "mid-stream":
        wait_frames(q, len(sent_numbers(q)) + 90)  # three seconds more
    kill_everything(q)
    sent = sent_numbers(q)
    (avi,) = captures(q, "avi")
    (wav,) = captures(q, "wav")
    assert (q.dir / "Capture" / (avi.name + NOTE)).exists()
    killed = {avi: whole_chunks(avi)}
    if moment == "mid-stream":
        assert killed[avi][1] >= 20
    sized = check_cut_off_wav(wav)

    w = restart(q)
    check_repaired(q, w, killed, sent)
    assert wav_sizes(wav)[2] == sized  # the sound file was readable as it was: left alone
    # A movie repaired once is complete: the next start finds nothing to do.
    assert q.close() == 0
    before = avi.read_bytes()
    w = restart(q)
    wait_screen_changes(q, w)
    assert notice_shown(q, w, "")
    assert q.close() == 0
    assert avi.read_bytes() == before


def test_killed_movie_has_the_rate_its_note_kept(rig, runs, pulse):
    # The PSP's display rate, measured while the movie records: its note takes the rate two
    # seconds in and again as the measurement grows, so the movie killed after five seconds
    # is repaired at (nearly) the PSP's rate, not at 60.
    q, w = start(rig, runs, pulse, "kill-rate",
                 scen=("format 0", f"fps {PSP_FPS:.6f}", "count_refreshes on", "pace_by_pads 2"))
    start_recording(q, w)
    first = max(sent_numbers(q))
    q.wait_psp(lambda _: max(sent_numbers(q)) >= first + 5 * 60, 120, "5 s of frames")
    kill_everything(q)
    sent = sent_numbers(q)
    (avi,) = captures(q, "avi")
    killed = {avi: whole_chunks(avi)}
    positions, frames, rate = killed[avi]
    assert rate.denominator != 1 and abs(rate / Fraction(60000, 1001) - 1) < Fraction(1, 100), rate

    w = restart(q)
    check_repaired(q, w, killed, sent)
    stream, _, _, _ = check_movie(avi, 1, sent)
    # Within a frame of the frames' own time (the note's rate is from a second or two before
    # the kill).
    assert abs(float(stream["duration"]) - positions / PSP_FPS) < 1 / PSP_FPS
    assert q.close() == 0


def test_killed_across_a_file_split_leaves_every_file_whole(rig, runs, pulse):
    # The test build ends its files at 100 MB and takes a second to finish each one: the
    # kill comes while the second file is written, and maybe while the first is finished.
    q, w = start(rig, runs, pulse, "kill-split", exe=WIN_DIR / "quovix_split_test.exe",
                 scen=PACED_SPLIT_SCENARIO)
    start_recording(q, w)
    wait_for(lambda: any(p.name.endswith("_2.avi") for p in captures(q, "avi")), 120, "file 2")
    wait_frames(q, len(sent_numbers(q)) + 30)
    kill_everything(q)
    sent = sent_numbers(q)
    files = movie_parts(q)
    assert len(files) >= 2
    cut_off = {p: whole_chunks(p) for p in files if (p.parent / (p.name + NOTE)).exists()}
    assert files[-1] in cut_off
    (wav,) = captures(q, "wav")
    check_cut_off_wav(wav)

    w = restart(q)
    check_repaired(q, w, cut_off, sent)
    stored = check_split_movie(files, sent, PSP_FPS)
    assert len(stored) >= 255 + 30
    assert q.close() == 0


# --- a full disk ---
@pytest.fixture
def small_disk(tmp_path):
    """Mounts a small file system where the program's Capture folder will be."""
    if os.geteuid() != 0:
        pytest.skip("mounting a small file system for Capture needs root")
    mounted = []

    def mount(path, megabytes):
        path.mkdir()
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={megabytes}m", "tmpfs", str(path)],
                           capture_output=True, text=True)
        if r.returncode != 0:
            pytest.skip(f"cannot mount a file system for Capture: {r.stderr.strip()}")
        mounted.append(path)
    yield mount
    for path in mounted:
        subprocess.run(["umount", "-l", str(path)], check=False)


def test_full_disk_stops_the_recording_cleanly_and_a_later_one_works(rig, runs, pulse,
                                                                     small_disk):
    q = Quovix(rig, "full-disk", settings=default_settings(aviEnable=1, aviFps=0, wavEnable=1),
               psp=psp_sim.scenario("format 3", "fps 30"))
    q.env.update(pulse.env)
    runs.append(q)
    capture = q.dir / "Capture"
    small_disk(capture, 24)  # about 60 uncompressed frames
    q.start()
    w = q.wait_window()
    start_recording(q, w)
    # In the top row: the row of "REC" above it has gone.
    wait_for(lambda: notice_shown(q, w, FULL_DISK), 60, "the full-disk notice")
    wait_screen_changes(q, w)  # the program goes on

    (avi,) = captures(q, "avi")
    (wav,) = captures(q, "wav")
    wait_for(lambda: not (capture / (avi.name + NOTE)).exists(), 60, "the movie to be finished")
    _, numbers, _, _ = check_movie(avi, 1, sent_numbers(q))
    assert len(numbers) >= 10
    on_disk, riff, sized = wav_sizes(wav)
    assert riff == sized + WAV_HEADER - 8 and sized % BUFFER_BYTES == 0 and sized <= on_disk
    with wave.open(str(wav)) as wv:
        assert wv.getnframes() == sized // 4

    # Once there is room again F12 records anew, and the notice goes.
    avi.unlink()
    wav.unlink()
    press(q, w, VK_F12)
    wait_for(lambda: rec_shown(q, w), 30, '"REC"')
    assert notice_shown(q, w, "", NOTICE_Y_BELOW_REC)
    wait_frames(q, len(sent_numbers(q)) + 20)
    press(q, w, VK_F12)
    wait_for(lambda: rec_gone(q, w), 30, '"REC" to go')
    (avi2,) = captures(q, "avi")
    (wav2,) = captures(q, "wav")
    wait_for(lambda: not (capture / (avi2.name + NOTE)).exists(), 60, "the movie to be finished")
    assert q.close() == 0
    check_movie(avi2, 1, sent_numbers(q))
    on_disk, riff, sized = wav_sizes(wav2)
    assert (riff, sized) == (on_disk + WAV_HEADER - 8, on_disk)
