#!/usr/bin/env python3
"""Probe tests of the software H.264 encoder's parameter defaults,
validation, initialisation log and aligned allocator (h264enc-defaults,
h264enc-validate, h264enc-init, h264enc-alloc).

Usage: probe_test_h264enc.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import sys
import unittest

import probe_test

# A 1280x720 camera stream at 30 frames/s and 1 Mbit/s under bit-rate
# control.
BASE = ["iPicWidth=1280", "iPicHeight=720", "iTargetBitrate=1000000",
        "iRCMode=1", "fMaxFrameRate=30"]


def run_ok(*args):
    r = probe_test.run(*args)
    if r.returncode != 0:
        raise AssertionError("%s: exit %d: %s" % (args, r.returncode,
                                                   r.stderr.decode()))
    return r.stdout.decode().splitlines()


def validate(*fields, base=False):
    """(log lines as (level, message), {param: value}, result)."""
    args = ["h264enc-validate"] + (["--base"] if base else []) + list(fields)
    logs, params, result = [], {}, None
    for line in run_ok(*args):
        m = re.fullmatch(r"log level=(\d+) text=\[QV264\] this = 0x\S+, "
                         r"\w+:(.*)", line)
        if m:
            logs.append((int(m.group(1)), m.group(2)))
            continue
        if line.startswith("param "):
            name, value = line[len("param "):].split("=", 1)
            params[name] = value
            continue
        m = re.fullmatch(r"result=(\d+)", line)
        if m:
            result = int(m.group(1))
            continue
        if not re.fullmatch(r"temporal=\d+", line):
            raise AssertionError("unexpected line: " + line)
    return logs, params, result


class H264EncDefaultsProbeTest(unittest.TestCase):
    def test_one_line_per_field_in_record_order(self):
        lines = run_ok("h264enc-defaults")
        fields = [l.split("=", 1) for l in lines]
        names = [n for n, _ in fields]
        values = dict(fields)
        self.assertEqual(names[:9], [
            "iUsageType", "iPicWidth", "iPicHeight", "iTargetBitrate",
            "iRCMode", "fMaxFrameRate", "iTemporalLayerNum",
            "iSpatialLayerNum", "sSpatialLayers[0].iVideoWidth"])
        self.assertEqual(names[-1], "bEnableMbtree")
        self.assertEqual(len(names), len(set(names)))
        for layer in range(4):
            prefix = "sSpatialLayers[%d]." % layer
            self.assertEqual(values[prefix + "iVideoWidth"], "0")
            self.assertEqual(values[prefix + "fFrameRate"], "60.000000")
            self.assertEqual(values[prefix + "iDLayerQp"], "26")
            self.assertEqual(
                values[prefix + "sSliceArgument.uiSliceSizeConstraint"],
                "1500")
            self.assertEqual(values[prefix + "uiVuiVideoFormat"], "5")
        expected = {
            "fMaxFrameRate": "0.000000", "layerWeights":
            "0.000000,0.000000,0.000000,0.000000", "iNumRefFrame": "-1",
            "eSpsPpsIdStrategy": "1", "iMaxQp": "51", "iMinQp": "0",
            "iLtrMarkPeriod": "5", "iMultipleThreadIdc": "1",
            "bSliceLoadBalancing": "1", "bEnableAdaptiveQuant": "1",
            "bEnableCropping": "1", "bEnableSceneChangeDetect": "1",
            "bOnlyRefReceivedFrm": "1", "iSpeedI8x8": "2",
            "iInitialIdrQP": "42", "bEnableFinePartition": "1",
            "bEnableSubPelRefine": "1", "bTransform8x8": "0",
        }
        for name, value in expected.items():
            self.assertEqual(values[name], value, name)

    def test_complexity_defaults_change_only_the_low_complexity_tools(self):
        plain = dict(l.split("=", 1) for l in run_ok("h264enc-defaults"))
        low = dict(l.split("=", 1)
                   for l in run_ok("h264enc-defaults", "--complexity-defaults"))
        changed = {n: low[n] for n in plain if plain[n] != low[n]}
        self.assertEqual(changed, {
            "bEnableFinePartition": "0", "iLoopFilterDisableIdc": "1",
            "bEnableAdaptiveQuant": "0", "bEnableSceneChangeDetect": "0"})

    def test_unknown_argument_is_a_usage_error(self):
        self.assertEqual(probe_test.run("h264enc-defaults", "--x").returncode,
                         2)


class H264EncValidateProbeTest(unittest.TestCase):
    def test_temporal_layers_give_gop_and_temporal_ids(self):
        logs, params, result = validate(*BASE, "iTemporalLayerNum=3")
        self.assertEqual(result, 0)
        self.assertEqual(params["uiGopSize"], "4")
        self.assertEqual(params["uiGopStages"], "2")
        self.assertEqual(params["sDependencyLayers[0].uiCodingIdxToTid"],
                         "0,2,1,2,0")
        self.assertEqual(params["iMaxNumRefFrame"], "2")
        self.assertNotIn("sDependencyLayers[1].uiCodingIdxToTid", params)

    def test_qp_range(self):
        cases = [("0", "40", "12", "42", True), ("45", "40", "45", "45", False),
                 ("5", "60", "12", "51", False)]
        for qmin, qmax, want_min, want_max, logged in cases:
            logs, params, result = validate(*BASE, "iMinQp=" + qmin,
                                            "iMaxQp=" + qmax)
            self.assertEqual(result, 0)
            self.assertEqual(params.get("iMinQp", "0"), want_min, qmin)
            self.assertEqual(params.get("iMaxQp", "51"), want_max, qmax)
            text = "Change QP Range from(%s,%s) to (12,42)" % (qmin, qmax)
            self.assertEqual((4, text) in logs, logged, logs)

    def test_frame_rate_ratio_must_be_a_power_of_two(self):
        logs, params, result = validate(*BASE,
                                        "sSpatialLayers[0].fFrameRate=20")
        self.assertEqual(result, 0)
        self.assertEqual(params["sDependencyLayers[0].fOutputFrameRate"],
                         "30.000000")
        self.assertEqual(params["sSpatialLayers[0].fFrameRate"], "30.000000")
        self.assertTrue(any(level == 2 and m.startswith(
            "AUTO CORRECT: Invalid settings in input frame rate(30.000000) "
            "and output frame rate(20.000000) of layer #0")
            for level, m in logs), logs)
        logs, params, result = validate(*BASE,
                                        "sSpatialLayers[0].fFrameRate=15")
        self.assertEqual(result, 0)
        self.assertEqual(params["sDependencyLayers[0].fOutputFrameRate"],
                         "15.000000")
        self.assertFalse(any("AUTO CORRECT" in m for _, m in logs))

    def test_largest_picture(self):
        cases = [("4096", "2304", 0), ("4112", "2304", 2)]
        for width, height, want in cases:
            logs, params, result = validate(
                "iPicWidth=" + width, "iPicHeight=" + height,
                "iTargetBitrate=1000000", "iRCMode=1", "fMaxFrameRate=30")
            self.assertEqual(result, want, width)
        self.assertIn((1, "ParamValidationExt(), width > 0, height > 0, "
                          "width * height <= 9437184, invalid 4112 x 2304 in "
                          "dependency layer settings!"), logs)

    def test_usage_types(self):
        logs, params, result = validate(*BASE, "iUsageType=1")
        self.assertEqual(result, 0)
        self.assertEqual(params["iUsageType"], "2")
        self.assertIn((2, "ParamValidationExt(), SCREEN_CONTENT_REAL_TIME is "
                          "not supported now! Auto reset to "
                          "SCREEN_CONTENT_NEW!"), logs)
        logs, params, result = validate(*BASE, "iUsageType=3")
        self.assertEqual(result, 2)
        self.assertIn((1, "ParamValidationExt(),Invalid usage type = 3"), logs)

    def test_forty_fixed_slices_become_35(self):
        logs, params, result = validate(
            "iPicWidth=1920", "iPicHeight=1088", "iRCMode=-1",
            "fMaxFrameRate=30", "sSpatialLayers[0].sSliceArgument.uiSliceMode=1",
            "sSpatialLayers[0].sSliceArgument.uiSliceNum=40")
        self.assertEqual(result, 0)
        self.assertEqual(params["sSpatialLayers[0].sSliceArgument.uiSliceNum"],
                         "35")
        counts = params["sSpatialLayers[0].sSliceArgument.uiSliceMbNum"]
        self.assertEqual(sum(int(n) for n in counts.split(",")), 8160)
        self.assertIn((2, "SliceArgumentValidationFixedSliceMode(), uiSliceNum "
                          "exceed MAX_SLICES_NUM! So setting slice num eqaul "
                          "to MAX_SLICES_NUM(35)!"), logs)

    def test_mbtree_needs_lookahead(self):
        logs, params, result = validate(*BASE, "bEnableMbtree=1")
        self.assertEqual(result, 0)
        self.assertNotIn("bEnableMbtree", params)
        self.assertTrue(any(level == 2 and "can not ture when iLookahead" in m
                            for level, m in logs))
        logs, params, result = validate(*BASE, "bEnableMbtree=1",
                                        "iLookahead=10")
        self.assertEqual(params["bEnableMbtree"], "1")

    def test_log_lines_come_before_fields_and_result_last(self):
        lines = run_ok("h264enc-validate", *BASE, "iUsageType=1")
        kinds = [l.split(" ", 1)[0].split("=", 1)[0] for l in lines]
        self.assertEqual(kinds[-1], "result")
        first_param = kinds.index("param")
        self.assertNotIn("log", kinds[first_param:])

    def test_base_record(self):
        logs, params, result = validate("iPicWidth=320", "iPicHeight=240",
                                        "iTargetBitrate=300000", "iRCMode=1",
                                        "fMaxFrameRate=90", base=True)
        self.assertEqual(result, 0)
        self.assertEqual(params["fMaxFrameRate"], "60.000000")
        self.assertEqual(params["sSpatialLayers[0].uiProfileIdc"], "66")
        self.assertIn((2, "layerId(0) doesn't support profile(0), change to "
                          "UNSPECIFIC profile"), logs)
        self.assertEqual(
            probe_test.run("h264enc-validate", "--base",
                           "iTemporalLayerNum=2").returncode, 2)

    def test_bad_fields_are_usage_errors(self):
        for arg in ("iNoSuch=1", "iPicWidth=abc", "iPicWidth"):
            self.assertEqual(
                probe_test.run("h264enc-validate", arg).returncode, 2, arg)


class H264EncInitProbeTest(unittest.TestCase):
    def lines(self, *fields):
        out = run_ok("h264enc-init", *fields)
        result = [l for l in out if l.startswith("init=")]
        self.assertEqual(len(result), 1, out)
        return out, int(result[0][len("init="):])

    def test_seven_temporal_layers_proceed_with_four(self):
        out, result = self.lines(*BASE, "iTemporalLayerNum=7")
        self.assertEqual(result, 0)
        self.assertTrue(any("Info:iUsageType = 0," in l and
                            "iTemporalLayerNum= 4;" in l for l in out), out)

    def test_lines_arrive_in_order_around_init(self):
        out, result = self.lines(*BASE)
        index = out.index("init=0")
        before, after = out[:index], out[index + 1:]
        self.assertIn("Qv264 codec version = 0.0.0.0.", before[0])
        self.assertTrue(before[0].startswith("log level=4 "))
        # The context's sizes follow the result at once.
        self.assertTrue(after[0].startswith("context threads="), after[0])
        self.assertIn("CQv264SVCEncoder::Uninitialize()", after[1])
        self.assertIn("CQv264SVCEncoder::~CQv264SVCEncoder()", after[-1])
        for line in out:
            self.assertRegex(line, r"^(log level=\d+ text=.*|init=\d+|"
                             r"context .*|memory_after_free=\d+)$")

    def test_refused_parameters(self):
        out, result = self.lines(*BASE, "iUsageType=3")
        self.assertEqual(result, 2)
        self.assertTrue(any(l.startswith("log level=1 ") and
                            l.endswith("QvsInitEncoderExt failed.")
                            for l in out), out)
        self.assertTrue(any(l.startswith("log level=8 ") and
                            "Problematic Input Base Param: iUsageType=3" in l
                            for l in out), out)


class H264EncAllocProbeTest(unittest.TestCase):
    def test_alignment_and_counter(self):
        cases = [
            ("16", ["100"], ["size=100 usage=127 aligned=1"]),
            ("0", ["100", "1"],
             ["size=100 usage=127 aligned=1", "size=1 usage=155 aligned=1"]),
            ("24", ["100"], ["size=100 usage=127 aligned=1"]),
            ("32", ["100", "0"],
             ["size=100 usage=143 aligned=1", "size=0 usage=186 aligned=1"]),
        ]
        for align, sizes, want in cases:
            out = run_ok("h264enc-alloc", align, *sizes)
            self.assertEqual(out, want + ["usage=0"], align)

    def test_bad_arguments_are_usage_errors(self):
        for args in (["16"], ["x", "1"], ["16", "-1"], ["16", "5000000000"]):
            self.assertEqual(
                probe_test.run("h264enc-alloc", *args).returncode, 2, args)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
