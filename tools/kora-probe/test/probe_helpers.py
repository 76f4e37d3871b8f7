"""Helpers shared by the probe tests beside this file (each imports what it
uses): ROOM_SIM, the shell functions of a script that runs clients in a
room of room-sim serve, GL_ENV, the environment of a probe on headless
OpenGL ES, and make_clip, a raw clip of ffmpeg's test picture."""
import os
import shutil
import subprocess

# A script that starts with ROOM_SIM calls sim_start (with serve's options)
# in its temporary folder and sim_stop at its end. sim_start: room-sim
# serve on a loopback port it picks, fed by the fifo sim.in (held open on
# fd 3) and writing its ready line to ready.txt; waits for that line and
# sets ENV from it. sim_stop: tells it to quit and waits for its pid.
ROOM_SIM = r"""
sim_start() {
  mkfifo sim.in
  "$PROBE" room-sim serve --addr auto "$@" < sim.in > ready.txt 2> sim.err &
  SIM=$!
  exec 3> sim.in
  for i in $(seq 100); do [ -s ready.txt ] && break; sleep 0.05; done
  ENV=$(sed -n 's/.* env=//p' ready.txt)
  export KORA_NTP_SERVER=127.0.0.1
}
sim_stop() {
  echo quit >&3
  exec 3>&-
  wait $SIM || true
}
"""

# llvmpipe would start a raster thread per core in every probe; under
# ThreadSanitizer its own threads are left out by the named suppression
# file (testing/tsan_mesa.supp).
GL_ENV = {
    "LP_NUM_THREADS": "2",
    "TSAN_OPTIONS": ":".join(filter(None, [
        os.environ.get("TSAN_OPTIONS"),
        "suppressions=" + os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
            "testing", "tsan_mesa.supp")])),
}


def make_clip(path, w, h, frames=10, rate=30, pix_fmt="yuv420p"):
    """Writes `frames` pictures of ffmpeg's testsrc2 at WxH and `rate` to
    `path` as raw `pix_fmt`."""
    subprocess.run([shutil.which("ffmpeg"), "-nostdin", "-v", "error", "-y",
                    "-f", "lavfi", "-i",
                    "testsrc2=size=%dx%d:rate=%d" % (w, h, rate),
                    "-frames:v", str(frames), "-pix_fmt", pix_fmt, "-f",
                    "rawvideo", path], check=True, timeout=60)
