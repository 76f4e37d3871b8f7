#!/usr/bin/env python3
"""Probe tests of the room pipeline's plumbing: the room API's values and
conversions (kora-probe pipeline-values), the client fan-out on the main
dispatch queue (pipeline-fanout) and the server configuration kept in the
persistent stores (server-config).

Usage: probe_test_pipeline.py PATH_TO_KORA_PROBE [unittest args]
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

import probe_test


def _run(args, stdin=""):
    proc = subprocess.run([probe_test.PROBE] + args, input=stdin.encode(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60)
    return proc.returncode, proc.stdout.decode().splitlines()


class PipelineValuesProbeTest(unittest.TestCase):
    """One answer line per question, defaults for values outside a table."""

    def ask(self, lines):
        rc, out = _run(["pipeline-values"], "\n".join(lines) + "\n")
        self.assertEqual(0, rc, out)
        self.assertEqual(len(lines), len(out), out)
        return out

    def test_resolution_sizes_in_both_modes_and_unknown_codes(self):
        cases = [
            ("size 112 0", "size code=112 mode=0 width=1280 height=720"),
            ("size 112 1", "size code=112 mode=1 width=720 height=1280"),
            ("size 112 2", "size code=112 mode=2 width=1280 height=720"),
            ("size 5 1", "size code=5 mode=1 width=272 height=272"),
            ("size 50 1", "size code=50 mode=1 width=128 height=176"),
            ("size 2 0", "size code=2 mode=0 width=640 height=360"),
            ("size 999 1", "size code=999 mode=1 width=360 height=640"),
            ("size -7 0", "size code=-7 mode=0 width=640 height=360"),
        ]
        self.assertEqual([c[1] for c in cases],
                         self.ask([c[0] for c in cases]))

    def test_conversion_tables_and_their_defaults(self):
        cases = [
            ("ToVideoStreamType/engine", "3", "1"),
            ("ToVideoStreamType/engine", "4", "3"),
            ("ToVideoStreamType/engine", "7", "2"),
            ("ToVideoStreamType/engine", "1", "0"),
            ("ToVideoStreamType/engine", "-1", "0"),
            ("ToVideoStreamType/api", "2", "2"),
            ("ToVideoStreamType/api", "3", "0"),
            ("ToVexaStreamType/engine", "4", "3"),
            ("ToVexaStreamType/engine", "2", "0"),
            ("ToVexaStreamType/engine", "4294967295", "0"),
            ("ToVexaStreamType/video", "1", "1"),
            ("ToVexaStreamType/video", "-2", "0"),
            ("TransferVexaVideoStreamType", "3", "4"),
            ("TransferVexaVideoStreamType", "2", "7"),
            ("TransferVexaVideoStreamType", "-1", "0"),
            ("VexaAudioQualityToAudioQuality", "3", "3"),
            ("VexaAudioQualityToAudioQuality", "4", "0"),
            ("VexaAppSceneToAppScene", "0", "0"),
            ("VexaAppSceneToAppScene", "-5", "0"),
            ("TransferVexaLogLevel", "2", "1"),
            ("TransferVexaLogLevel", "6", "5"),
            ("TransferVexaLogLevel", "-1", "1"),
            ("TransferVexaLogLevel", "7", "1"),
            ("TransferVexaVideoQosPreference", "2", "2"),
            ("TransferVexaVideoQosPreference", "0", "1"),
            ("TransferVexaVideoQosPreference", "100", "1"),
            ("ToVexaAVStatusType", "1", "2"),
            ("ToVexaAVStatusType", "2", "1"),
            ("ToVexaAVStatusType", "9", "0"),
            ("ToVexaAVStatusChangeReason", "3,2", "4"),
            ("ToVexaAVStatusChangeReason", "3,3", "6"),
            ("ToVexaAVStatusChangeReason", "2,1", "2"),
            ("ToVexaAVStatusChangeReason", "1,1", "1"),
            ("ToVexaAVStatusChangeReason", "2,0", "0"),
            ("ToVexaAVStatusChangeReason", "1,3", "0"),
        ]
        out = self.ask(["conv %s %s" % (f, v) for f, v, _ in cases])
        self.assertEqual(["conv %s in=%s out=%s" % c for c in cases], out)

    def test_names_validity_and_defaults(self):
        out = self.ask([
            "name role 21", "name role 22", "name scene 4",
            "name quality 0", "name stream 3", "name stream 1",
            "name qos_mode 1", "name qos_pref 1", "name res_mode 2",
            "name play_type 1", "valid 2", "valid 3", "valid -1",
            "defaults VexaNetworkQosParam",
            "defaults VexaLocalRecordingParams",
            "defaults VexaParams",
        ])
        self.assertEqual([
            "name role value=21 text=Audience",
            "name role value=22 text=",
            "name scene value=4 text=",
            "name quality value=0 text=",
            "name stream value=3 text=",
            "name stream value=1 text=SmallStream",
            "name qos_mode value=1 text=kServer",
            "name qos_pref value=1 text=kSmooth",
            "name res_mode value=2 text=kLandscapeWithoutRotation",
            "name play_type value=1 text=LowDelay",
            "valid value=2 ok=1",
            "valid value=3 ok=0",
            "valid value=-1 ok=0",
            "defaults VexaNetworkQosParam preference=2 control_mode=1",
            "defaults VexaLocalRecordingParams file_path= record_type=2 "
            "interval=-1",
            "defaults VexaParams sdk_app_id=0 user_id= user_sig= room_id=0 "
            "str_room_id= role=20 stream_id= user_define_record_id= "
            "private_map_key= business_info=",
        ], out)

    def test_reports_use_network_time_else_the_wall_clock(self):
        before = int(time.time() * 1000)
        out = self.ask([
            "report 5010 mic 7 - 2 ntp_us=1700000000123456",
            "report 1 x - 9 1",
        ])
        after = int(time.time() * 1000)
        self.assertEqual("report id=5010 time_ms=1700000000123 text=mic "
                         "first=7 second=- stream=2", out[0])
        fields = dict(f.split("=", 1) for f in out[1].split()[1:])
        self.assertLessEqual(before, int(fields["time_ms"]))
        self.assertLessEqual(int(fields["time_ms"]), after)
        self.assertEqual(("-", "9", "1"),
                         (fields["first"], fields["second"], fields["stream"]))

    def test_unknown_lines_are_errors(self):
        rc, out = _run(["pipeline-values"], "conv Nope 1\nsize x 1\n")
        self.assertEqual(1, rc)
        self.assertEqual(["error conv Nope 1", "error size x 1"], out)


class PipelineFanoutProbeTest(unittest.TestCase):
    """Registration order, duplicates, released and self-removing clients,
    the list forms and holding the queue."""

    def script(self, text):
        rc, out = _run(["pipeline-fanout"], text)
        self.assertEqual(0, rc, out)
        return out

    def test_live_clients_in_order_once_each(self):
        out = self.script("add b\nadd a\nadd b\npost OnUserOnline u\n"
                          "post OnUserOffline u 3\ncount\n")
        self.assertEqual([
            "cb b OnUserOnline user_id=u",
            "cb a OnUserOnline user_id=u",
            "cb b OnUserOffline user_id=u reason=3",
            "cb a OnUserOffline user_id=u reason=3",
            "clients live=2 entries=2",
        ], out)

    def test_released_client_is_skipped_and_its_entry_stays(self):
        out = self.script("add a\nadd b\nrelease a\npost OnMicDidReady\n"
                          "count\nremove b\ncount\n")
        self.assertEqual(["cb b OnMicDidReady", "clients live=1 entries=2",
                          "clients live=0 entries=1"], out)

    def test_self_removal_keeps_later_clients_of_that_delivery(self):
        out = self.script("add a\nadd b\nadd c\nself-remove b\n"
                          "post OnFirstAudioFrame x\n"
                          "post OnFirstAudioFrame y\n")
        self.assertEqual([
            "cb a OnFirstAudioFrame user_id=x",
            "cb b OnFirstAudioFrame user_id=x",
            "cb c OnFirstAudioFrame user_id=x",
            "cb a OnFirstAudioFrame user_id=y",
            "cb c OnFirstAudioFrame user_id=y",
        ], out)

    def test_list_forms(self):
        out = self.script("add a\nadd b\npost OnUserEnter x,y\n"
                          "post OnUserExit y\n"
                          "post OnNetworkQuality :1,a:3,b:5\n"
                          "remove b\npost OnNetworkQuality a:3,b:5\n")
        self.assertEqual([
            "cb a OnUserEnter user_id=x", "cb b OnUserEnter user_id=x",
            "cb a OnUserEnter user_id=y", "cb b OnUserEnter user_id=y",
            "cb a OnUserExit user_id=y", "cb b OnUserExit user_id=y",
            "cb a OnNetworkQuality local=:1 remote=a:3,b:5",
            "cb b OnNetworkQuality local=:1 remote=a:3,b:5",
            "cb a OnNetworkQuality local=:0 remote=a:3,b:5",
        ], out)

    def test_held_queue_delivers_to_the_clients_of_delivery_time(self):
        # Posted while b is listed, delivered after b was removed.
        out = self.script("add a\nadd b\npost OnConnectionLost &\n"
                          "remove b\npost OnTryToReconnect\n")
        self.assertEqual(["cb a OnConnectionLost", "cb a OnTryToReconnect"],
                         out)

    def test_arguments_of_every_kind(self):
        out = self.script(
            "add a\n"
            "post OnEnterRoom -3340 already\n"
            "post OnWarning 7002 howling {}\n"
            "post OnUserVideoAvailable u 2 1\n"
            "post OnUserVoiceVolume :40,u:10 50\n"
            "post OnSEIMessageReceived u 0 0a0b 242\n"
            "post OnRemoteAudioStatusUpdate u 1 2\n"
            "post OnAudioRouteChanged 1 0\n"
            "post OnSpeedTest 10.0.0.1:30:2\n"
            "post OnCaptureFirstLocalAudioFrame\n"
            "post OnCdnStreamStateChanged rtmp://x 3 0 \"\" e\n")
        self.assertEqual([
            "cb a OnEnterRoom result=-3340 message=already",
            "cb a OnWarning warning=7002 message=howling extra={}",
            "cb a OnUserVideoAvailable user_id=u type=2 available=1",
            "cb a OnUserVoiceVolume volumes=:40,u:10 total_volume=50",
            "cb a OnSEIMessageReceived user_id=u type=0 data=0a0b "
            "payload_type=242",
            "cb a OnRemoteAudioStatusUpdate user_id=u status=1 reason=2",
            "cb a OnAudioRouteChanged route=1 previous=0",
            "cb a OnSpeedTest info=10.0.0.1:30:2",
            "cb a OnCaptureFirstLocalAudioFrame",
            "cb a OnCdnStreamStateChanged cdn_url=rtmp://x status=3 error=0 "
            "message= extra_info=e",
        ], out)


class ServerConfigProbeTest(unittest.TestCase):
    """Storing as the pipeline does, reading back with defaults, the SVC
    and extra rules and the fallback to the global domain."""

    def setUp(self):
        self.root = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.root.cleanup()

    def config(self, *args, stdin=""):
        return _run(["server-config", "--root", self.root.name] + list(args),
                    stdin)

    def read(self, domain, part):
        rc, out = self.config("read", domain, part)
        self.assertEqual(0, rc, out)
        self.assertEqual(1, len(out), out)
        words = out[0].split()
        self.assertEqual(part, words[0])
        return dict(w.split("=", 1) for w in words[1:])

    def store(self, app, config):
        return self.config("store", str(app), stdin=json.dumps(config))

    def test_empty_store_reads_defaults(self):
        audio = self.read("7", "audio")
        self.assertEqual(26, len(audio))
        self.assertEqual("-1", audio["Mavel.Audio.common.aec.level"])
        self.assertEqual("1", audio["Mavel.Audio.common.enable.sync.3a"])
        self.assertEqual(
            "5000",
            audio["Mavel.Audio.common.min.restart.device.min.interval.ms"])
        play = self.read("7", "audio_play")
        self.assertEqual(["300", "1600", "700", "2500"], [
            play["Mavel.Audio.play.min.cache.anchor"],
            play["Mavel.Audio.play.max.cache.anchor"],
            play["Mavel.Audio.play.min.cache.audience"],
            play["Mavel.Audio.play.max.cache.audience"]])
        video = self.read("global", "video")
        self.assertEqual("-", video["Mavel.Video.common.svc"])
        self.assertEqual("600", video["Mavel.Video.common.freeze.delimit"])
        self.assertEqual({"Mavel.Base.forbid.local.dumping": "0"},
                         self.read("7", "base"))
        self.assertEqual({"Mavel.Extra.value.added.services": "-"},
                         self.read("7", "extra"))
        self.assertEqual((0, ["rps allowed=0"]), self.config("rps", "7"))

    def test_store_writes_parts_and_video_globally(self):
        rc, out = self.store(1400000001, {
            "extra": {"Mavel.Extra.value.added.services": 2},
            "video": {"Mavel.Video.common.svc": 1,
                      "Mavel.Video.common.unlimited.gop": 3},
            "audio": {"Mavel.Audio.common.aec.level": 2,
                      "Mavel.Audio.ios.enable.hook.audio.session": 5},
        })
        self.assertEqual((0, ["stored parts=audio,video,extra"]), (rc, out))
        audio = self.read("1400000001", "audio")
        self.assertEqual("2", audio["Mavel.Audio.common.aec.level"])
        self.assertEqual("1",
                         audio["Mavel.Audio.ios.enable.hook.audio.session"])
        # Defaults of the part are stored too: another application reads
        # the global copy only, which has no audio part.
        self.assertEqual("-1", self.read("9", "audio")[
            "Mavel.Audio.common.aec.level"])
        for domain in ("1400000001", "global", "9"):
            video = self.read(domain, "video")
            self.assertEqual("1", video["Mavel.Video.common.svc"], domain)
            self.assertEqual("3", video["Mavel.Video.common.unlimited.gop"])
        self.assertEqual((0, ["rps allowed=1"]),
                         self.config("rps", "1400000001"))

        # A later video part without SVC clears it; an extra part without a
        # value keeps the stored one.
        rc, out = self.store(1400000001, {"video": {}, "extra": {}})
        self.assertEqual((0, ["stored parts=video,extra"]), (rc, out))
        self.assertEqual("-", self.read("1400000001", "video")[
            "Mavel.Video.common.svc"])
        self.assertEqual("0", self.read("1400000001", "video")[
            "Mavel.Video.common.unlimited.gop"])
        self.assertEqual({"Mavel.Extra.value.added.services": "2"},
                         self.read("1400000001", "extra"))

    def test_rps_needs_bit_two(self):
        for app, mask, allowed in ((11, 1, 0), (12, 6, 1), (13, 0, 0)):
            self.store(app, {"extra": {"Mavel.Extra.value.added.services":
                                       mask}})
            self.assertEqual((0, ["rps allowed=%d" % allowed]),
                             self.config("rps", str(app)))

    def test_bad_json_writes_nothing(self):
        for text in ('{"video":', '{"video":{"Mavel.Video.common.svc":"x"}}',
                     '{"video":[]}', '{"colour":{}}', '[1]',
                     '{"video":{"Mavel.Video.common.svc":1.5}}'):
            rc, out = self.config("store", "21", stdin=text)
            self.assertEqual((1, ["error json"]), (rc, out), text)
        self.assertEqual("-", self.read("global", "video")[
            "Mavel.Video.common.svc"])


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
