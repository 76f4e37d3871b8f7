#!/usr/bin/env python3
"""Probe tests of the room's audio effect and device managers: the API
lines each operation writes and the answers of the device operations, on
one pipeline without a room (kora-probe manager-api); music started through
the pipeline's audio effect manager in a room of room-sim serve, with a
room-audio peer recording what it hears (kora-probe pipeline music ops).

Usage: probe_test_effect_manager.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_helpers import ROOM_SIM
from probe_test import _run_sim_script


def manager_api(*ops):
    root = tempfile.mkdtemp()
    try:
        r = subprocess.run([probe_test.PROBE, "manager-api", "--root", root,
                            *ops], capture_output=True, timeout=60)
    finally:
        subprocess.run(["rm", "-rf", root])
    return r


class ManagerApiProbeTest(unittest.TestCase):
    """Each operation's line as written, in call order, and the device
    operations' results."""

    def test_lines_and_results(self):
        cases = [
            ("StartPlayMusic:7:/no/such.wav:2:0",
             ["aem_api: StartPlayMusic [id:7|path:/no/such.wav|loop_count:2|"
              "publish:0|cache_free_mode:CleanByLRU|start_time_ms:0|"
              "end_time_ms:0|enable_seek_precisely:0]"]),
            ("PreloadMusic:8:/p.wav",
             ["aem_api: PreloadMusic [music_param:id:8|path:/p.wav|"
              "loop_count:0|publish:1|cache_free_mode:CleanByLRU|"
              "start_time_ms:0|end_time_ms:0|enable_seek_precisely:0]"]),
            ("StopAllPlayMusic", ["aem_api: StopAllPlayMusic "]),
            ("SeekMusicToPosInTime:7:1500",
             ["aem_api: SeekMusicToPosInTime [id:7|pts:1500]"]),
            ("SetVoiceReverbType:3",
             ["aem_api: SetVoiceReverbType [type:GreateHall]"]),
            ("SetVoiceReverbType:12", ["aem_api: SetVoiceReverbType [type:]"]),
            ("SetVoiceChangerType:11",
             ["aem_api: SetVoiceChangerType [type:Ethereal]"]),
            ("EnableAudioEarMonitoring:1",
             ["aem_api: EnableAudioEarMonitoring [enable:True]"]),
            ("SetAudioEarMonitoringVolume:70",
             ["aem_api: SetAudioEarMonitoringVolume [volume:70]"]),
            ("SetAudioRoute:1", ["dm_api: SetAudioRoute [route:Earpiece]",
                                 "SetAudioRoute result=0"]),
            ("SetAudioRoute:0", ["dm_api: SetAudioRoute [route:Speakerphone]",
                                 "SetAudioRoute result=0"]),
            ("SetAudioRoute:-5", ["dm_api: SetAudioRoute [route:]",
                                  "SetAudioRoute result=0"]),
            ("SetSystemVolumeType:3",
             ["dm_api: SetSystemVolumeType [type:]",
              "SetSystemVolumeType result=0"]),
            ("SetCaptureResolution:1280:720",
             ["dm_api: SetCaptureResolution [width:1280|heigth:720]",
              "SetCaptureResolution result=0"]),
            # The synthetic camera's back camera has a torch.
            ("EnableCameraTorch:1", ["dm_api: EnableCameraTorch [enabled:True]",
                                     "EnableCameraTorch result=0"]),
            ("SwitchCamera:0", ["dm_api: SwitchCamera [front_camera:False]",
                                "SwitchCamera result=0"]),
            ("IsCameraTorchSupported", ["IsCameraTorchSupported result=1"]),
        ]
        r = manager_api(*[op for op, _ in cases])
        self.assertEqual(0, r.returncode, r.stderr.decode()[-2000:])
        lines = r.stdout.decode().splitlines()
        # Music events write their own lines whenever they come (the two
        # files do not exist); the operations' lines keep call order.
        events = [l for l in lines if l.startswith("aem_api: Do")]
        for line in events:
            self.assertRegex(line, r"^aem_api: DoPlayStart \[Play music "
                             r"started with  id:\d+ code:-4001 reason:")
        expected = [line for _, want in cases for line in want]
        self.assertEqual(expected, [l for l in lines if l not in events])

    def test_bad_ops_are_refused_before_anything_runs(self):
        for ops in (["Fly:1"], ["SetAudioRoute"], ["SetCaptureResolution:1"],
                    []):
            with self.subTest(ops=ops):
                r = manager_api(*ops)
                self.assertEqual(2, r.returncode, r.stderr)
                self.assertEqual(b"", r.stdout)
                self.assertIn(b"usage: kora-probe manager-api", r.stderr)


def sox_stat(path):
    """sox's amplitude and rough frequency of a WAV file."""
    r = subprocess.run(["sox", path, "-n", "stat"], capture_output=True,
                       timeout=30)
    text = r.stderr.decode()
    amp = float(re.search(r"Maximum amplitude:\s+(\S+)", text).group(1))
    freq = int(re.search(r"Rough\s+frequency:\s+(\S+)", text).group(1))
    return amp, freq


@unittest.skipUnless(subprocess.run(["sh", "-c", "command -v sox ffmpeg"],
                                    capture_output=True).returncode == 0,
                     "needs sox and ffmpeg")
class RoomMusicProbeTest(unittest.TestCase):
    """alice (a pipeline) plays a 2 s 1 kHz music file through its audio
    effect manager in room 4501 while peer (room-audio) records the room;
    once published, once not. The route ops go through the device manager
    to the audio device."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
ffmpeg -loglevel error -f lavfi -i sine=frequency=1000:duration=2:sample_rate=48000 -ac 2 tone.wav
sim_start
for PUB in 0 1; do
  "$PROBE" room-audio --env "$ENV" --root "$TMP/rp$PUB" --user peer \
      --room 4501 --seconds 6 --record "$TMP/peer$PUB.wav" \
      > p$PUB.txt 2> p$PUB.err &
  P=$!
  "$PROBE" pipeline --env "$ENV" --root "$TMP/ra$PUB" --mic silence \
      speaker:"$TMP/spk$PUB.wav" \
      enter:alice:4501 until:OnEnterRoom until:OnUserOnline local-audio:start \
      reverb:3 pitch:0.5 ear-monitor:80 \
      music:1:"$TMP/tone.wav":$PUB wait:3000 speaker-save \
      route:1 wait:200 route-seen route:0 wait:200 route-seen \
      route:-5 wait:200 route-seen release gone \
      > a$PUB.txt 2> a$PUB.err || echo "rc=$?" >> a$PUB.txt
  wait $P || true
done
sim_stop
"""

    @classmethod
    def setUpClass(cls):
        cls.runner = unittest.TestCase()
        cls.tmp, read = _run_sim_script(cls.runner, cls.SCRIPT, 120)
        cls.read = staticmethod(read)

    @classmethod
    def tearDownClass(cls):
        cls.runner.doCleanups()

    def path(self, name):
        return os.path.join(self.tmp, name)

    def test_observer_hears_start_progress_and_end(self):
        for pub in (0, 1):
            out = self.read("a%d.txt" % pub)
            self.assertNotIn("rc=", out)
            music = [l for l in out.splitlines() if l.startswith("music ")]
            self.assertEqual("music start id=1 code=0", music[0], out)
            self.assertEqual("music complete id=1 code=0", music[-1])
            progress = [int(l.split("pos_ms=")[1]) for l in music[1:-1]]
            # Once a second over the two seconds of music.
            self.assertGreaterEqual(len(progress), 2)
            self.assertLessEqual(len(progress), 3)
            self.assertEqual(sorted(progress), progress)

    def test_route_reaches_the_audio_device(self):
        out = self.read("a0.txt")
        self.assertEqual(["route=earphone", "route=speaker", "route=speaker"],
                         re.findall(r"(?m)^route=\w+$", out))
        self.assertEqual(3, out.count("result route=0"))

    def test_the_speaker_plays_the_music_published_or_not(self):
        for pub in (0, 1):
            amp, freq = sox_stat(self.path("spk%d.wav" % pub))
            self.assertGreater(amp, 0.01, pub)
            self.assertAlmostEqual(1000, freq, delta=30)

    def test_the_peer_hears_the_music_only_when_published(self):
        amp, _ = sox_stat(self.path("peer0.wav"))
        self.assertLess(amp, 0.002)
        amp, freq = sox_stat(self.path("peer1.wav"))
        self.assertGreater(amp, 0.005)
        self.assertAlmostEqual(1000, freq, delta=30)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
