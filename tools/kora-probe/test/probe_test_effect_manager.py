#!/usr/bin/env python3
"""Probe tests of the room's audio effect and device managers
(kora-probe manager-api): the API lines each operation writes and the
answers of the device operations, on one pipeline without a room.

Usage: probe_test_effect_manager.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import subprocess
import sys
import tempfile
import unittest

import probe_test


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
            # No camera here: no torch, so -1 after the line.
            ("EnableCameraTorch:1", ["dm_api: EnableCameraTorch [enabled:True]",
                                     "EnableCameraTorch result=-1"]),
            ("SwitchCamera:0", ["dm_api: SwitchCamera [front_camera:False]",
                                "SwitchCamera result=0"]),
            ("IsCameraTorchSupported", ["IsCameraTorchSupported result=0"]),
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


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
