"""A private userspace PulseAudio server for the sound tests, and measurements of sound.

The server has two null sinks: "insink", into which a 1000 Hz sine is played and whose
monitor is the default source (what the program captures), and "outsink", the default sink
(what the program plays back), whose monitor the tests record. Capture and playback stay
on separate sinks, so nothing feeds back.
"""
import math
import os
import shutil
import struct
import subprocess
import tempfile
import time
from pathlib import Path

from harness import wait_for

SINE_HZ = 1000
RATE = 44100
FRAME_BYTES = 4          # 16-bit stereo
BUFFER_BYTES = 5880      # one captured buffer: 1/30 s


class PulseServer:
    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="quovix-pulse-"))
        for d in ("run", "state", "home"):
            (self.root / d).mkdir()
        socket = self.root / "run" / "native"
        (self.root / "default.pa").write_text(
            f"load-module module-native-protocol-unix auth-anonymous=1 socket={socket}\n"
            "load-module module-null-sink sink_name=outsink rate=44100 channels=2\n"
            "load-module module-null-sink sink_name=insink rate=44100 channels=2\n"
            "set-default-sink outsink\n"
            "set-default-source insink.monitor\n"
            f"load-module module-sine sink=insink frequency={SINE_HZ}\n")
        (self.root / "client.conf").write_text("autospawn = no\n")
        self.env = {
            "PULSE_RUNTIME_PATH": str(self.root / "run"),
            "PULSE_STATE_PATH": str(self.root / "state"),
            "PULSE_SERVER": f"unix:{socket}",
            "PULSE_CLIENTCONFIG": str(self.root / "client.conf"),
        }
        env = dict(os.environ, HOME=str(self.root / "home"), **self.env)
        self.procs = []
        self.server = self._spawn(["pulseaudio", "-n", "-F", str(self.root / "default.pa"),
                                   "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes"],
                                  env, self.root / "pulseaudio.log")
        wait_for(lambda: self._pactl_info(env), 20, "the PulseAudio server")
        # A second reader of the capture monitor keeps its latency low (about 40 ms).
        self._spawn(["pacat", "-r", "-d", "insink.monitor", "--latency-msec=20", "--raw"],
                    env, os.devnull)
        self.client_env = env

    def _spawn(self, args, env, log):
        p = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=open(log, "wb"))
        self.procs.append(p)
        return p

    def _pactl_info(self, env):
        if self.server.poll() is not None:
            raise AssertionError(f"pulseaudio exited: {(self.root / 'pulseaudio.log').read_text()}")
        return subprocess.run(["pactl", "info"], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=10).returncode == 0

    def record_output(self, path, seconds, timeout=30):
        """Records seconds of what is played on the default sink into a raw s16le stereo file."""
        want = int(seconds * RATE) * FRAME_BYTES
        with open(path, "wb") as out:
            p = subprocess.Popen(["pacat", "-r", "-d", "outsink.monitor", "--raw", "--format=s16le",
                                  f"--rate={RATE}", "--channels=2", "--latency-msec=20"],
                                 env=self.client_env, stdin=subprocess.DEVNULL, stdout=out,
                                 stderr=subprocess.DEVNULL)
            try:
                wait_for(lambda: Path(path).stat().st_size >= want, timeout, "the recording")
            finally:
                p.terminate()
                p.wait(10)
        return Path(path).read_bytes()[:want]

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(self.root, ignore_errors=True)


def left_channel(raw):
    n = len(raw) // FRAME_BYTES
    return struct.unpack(f"<{2 * n}h", raw[:n * FRAME_BYTES])[0::2]


def tone(samples, rate=RATE):
    """(frequency from rising zero crossings, RMS relative to full scale) of a mono signal."""
    if len(samples) < 2:
        return 0.0, 0.0
    rms = math.sqrt(sum(s * s for s in samples) / len(samples)) / 32768
    rising = [i for i in range(1, len(samples)) if samples[i - 1] < 0 <= samples[i]]
    if len(rising) < 2:
        return 0.0, rms
    return (len(rising) - 1) * rate / (rising[-1] - rising[0]), rms


def is_sine(samples):
    freq, rms = tone(samples)
    return abs(freq - SINE_HZ) < 0.02 * SINE_HZ and rms > 0.1


def sox_stat(path):
    """sox's statistics of the left channel of a WAV file, as a dict of floats."""
    r = subprocess.run(["sox", str(path), "-n", "remix", "1", "stat"], capture_output=True,
                       text=True, timeout=60)
    stats = {}
    for line in r.stderr.splitlines():
        name, _, value = line.partition(":")
        try:
            stats[name.strip()] = float(value)
        except ValueError:
            pass
    return stats


def soxi(path, option):
    return subprocess.run(["soxi", option, str(path)], capture_output=True, text=True,
                          timeout=30).stdout.strip()
