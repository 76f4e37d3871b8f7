"""Helpers shared by the probe tests beside this file (each imports what it
uses): ROOM_SIM, the shell functions of a script that runs clients in a
room of room-sim serve, GL_ENV, the environment of a probe on headless
OpenGL ES, make_clip, a raw clip of ffmpeg's test picture, and the nginx
peer of the live tests (start_nginx, stop_nginx, free_port)."""
import os
import shutil
import signal
import socket
import subprocess
import time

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


RTMP_MODULE = "/usr/lib/nginx/modules/ngx_rtmp_module.so"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port, deadline):
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)


def start_nginx(root, rtmp_port, http_port, vod=False, extra_http=""):
    """nginx in the foreground from `root` (with logs/ and www/): RTMP on
    rtmp_port (application live, and vod playing root/vod when asked),
    HTTP on http_port serving root/www (plus `extra_http` lines in its
    server block). Returns the process once both ports answer (at most
    10 s); stop it with stop_nginx."""
    conf = os.path.join(root, "nginx-%d.conf" % rtmp_port)
    with open(conf, "w") as f:
        f.write("""load_module %(mod)s;
daemon off;
master_process off;
pid %(dir)s/nginx-%(rtmp)d.pid;
error_log %(dir)s/logs/error.log info;
events { worker_connections 64; }
rtmp {
  server {
    listen 127.0.0.1:%(rtmp)d;
%(vod)s    application live { live on; }
  }
}
http {
  access_log off;
  client_body_temp_path %(dir)s/logs;
  proxy_temp_path %(dir)s/logs;
  fastcgi_temp_path %(dir)s/logs;
  uwsgi_temp_path %(dir)s/logs;
  scgi_temp_path %(dir)s/logs;
  server {
    listen 127.0.0.1:%(http)d;
    root %(dir)s/www;
%(extra)s  }
}
""" % {"mod": RTMP_MODULE, "dir": root, "rtmp": rtmp_port,
       "http": http_port, "extra": extra_http,
       "vod": ("    application vod { play %s/vod; }\n" % root) if vod
              else ""})
    nginx = subprocess.Popen(["nginx", "-p", root, "-c", conf],
                             stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    wait_port(rtmp_port, deadline)
    wait_port(http_port, deadline)
    return nginx


def stop_nginx(nginx):
    """Stops a start_nginx process by its pid."""
    if nginx and nginx.poll() is None:
        os.kill(nginx.pid, signal.SIGTERM)
        nginx.wait(timeout=10)


def decode_yuv(stream, dec=None):
    """ffmpeg's I420 decode of an H.264 stream, strict (-xerror): (bytes,
    what ffmpeg said). A reference buffer overrun is only reported, so a
    check wants the second empty too."""
    dec = dec or stream + ".dec"
    r = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-xerror", "-y",
                        "-i", stream, "-f", "rawvideo", "-pix_fmt", "yuv420p",
                        dec], capture_output=True, timeout=60)
    said = r.stderr.decode(errors="replace")
    if r.returncode != 0:
        raise AssertionError("ffmpeg failed on %s: %s" % (stream, said[-2000:]))
    with open(dec, "rb") as f:
        return f.read(), said


def assert_decodes_to_dump(test, stream, rec, what, picture_size=None):
    """The stream decodes without complaint to exactly the encoder's
    reconstruction dump; with picture_size (w, h) a difference names the
    first picture that differs."""
    decoded, said = decode_yuv(stream)
    test.assertEqual(said, "", what)
    with open(rec, "rb") as f:
        dumped = f.read()
    test.assertTrue(dumped, what)
    test.assertEqual(len(decoded), len(dumped), what)
    if decoded == dumped:
        return
    n = picture_size[0] * picture_size[1] * 3 // 2 if picture_size else 0
    first = next(i for i, (a, b) in enumerate(zip(decoded, dumped)) if a != b)
    test.fail("%s: decode differs from the dump%s" % (
        what, " in picture %d" % (first // n) if n else ""))
