#!/usr/bin/env python3
"""What each long gap of a kept call-quality run sits in.

Usage: call_quality_gaps.py PATH_TO_KORA_PROBE KEPT_DIR [--from MS]

KEPT_DIR is a directory of `kora-probe call-quality ... --keep DIR`. For
each direction and each gap of at least MS ms (default 200) in what the
receiver heard, prints one line:

  gap direction=a2b at_ms=T gap_ms=G latency_ms=L jb_delay_ms=D
    longest_uplink_outage_ms=O outage_lead_ms=E resent=R/N
    first_back_ms=F bound_ms=B

T: where the gap begins in the heard recording; L: the median mouth-to-ear
latency of the marks within 3 s before it; D: the receiver's jitter-buffer
delay in its last collection before that run of lost packets began (its
collections come every 2 s); O: the longest run of
consecutive audio packets the sender's uplink lost (first sendings only,
20 ms each) among those that would have played in the gap; E: how long
before the gap's first missing audio that run began (ms, may be negative);
R/N: how many of the run's N packets came through the relay by resend at
all; F: how long after its first sending the run's first packet came
back ("none": never); B = O - D: the audio a receiver holding D of
buffer must play without the run's first packet, which cannot come back
before the run ends (concealment covers the first part of it before it
falls 20 dB).
"""
import json
import os
import re
import statistics
import subprocess
import sys

FRAME_MS = 20


def first_clock_ms(path):
    with open(path) as f:
        for line in f:
            m = re.match(r"clock_start_ns=(\d+)", line)
            if m:
                return int(m.group(1)) / 1e6
    raise SystemExit("no clock start in " + path)


def transcript_facts(path):
    sim_start = None
    tinyids = {}
    with open(path) as f:
        for line in f:
            e = json.loads(line)
            if e.get("event") == "clock":
                sim_start = int(e["detail"].split("=")[1])
            elif e.get("dir") == "in" and e.get("cmd") == "0x3003":
                user = e.get("body", {}).get("3")
                if isinstance(user, str):
                    tinyids[user] = e["tinyid"]
    if sim_start is None:
        raise SystemExit("no clock event in " + path)
    return sim_start, tinyids


def uplink_audio(path, tinyid):
    """seq -> (first sending's time, lost?, [times it got through])."""
    packets = {}
    with open(path) as f:
        for line in f:
            e = json.loads(line)
            if e["ev"] != "in" or e["from"] != tinyid or e["stream"] != 1:
                continue
            if e["cmd"] == 1009 and e["seq"] not in packets:
                packets[e["seq"]] = [e["t"], e["fate"] == "lost", []]
            elif e["cmd"] == 1013 and e["fate"] == "ok" and e["seq"] in packets:
                packets[e["seq"]][2].append(e["t"])
    return packets


def jb_delays(path):
    out = []
    with open(path) as f:
        for line in f:
            m = re.match(r"event jb_stats mono_ms=(\d+) delay_ms=(\d+)", line)
            if m:
                out.append((int(m.group(1)), int(m.group(2))))
    return out


def main():
    args = sys.argv[1:]
    least = 200
    if "--from" in args:
        i = args.index("--from")
        least = int(args[i + 1])
        del args[i:i + 2]
    probe, kept = args
    sim_start, tinyids = transcript_facts(
        os.path.join(kept, "room-sim-transcript.txt"))
    trace = os.path.join(kept, "relay-trace.txt")
    for sender, receiver, name in (("a", "b", "a2b"), ("b", "a", "b2a")):
        sent_clock = os.path.join(kept, sender + "_clock.txt")
        heard_clock = os.path.join(kept, receiver + "_clock.txt")
        r = subprocess.run(
            [probe, "call-quality", "--analyse",
             os.path.join(kept, sender + "_mic.wav"), sent_clock,
             os.path.join(kept, receiver + "_heard.wav"), heard_clock,
             "--series", "--gaps", str(least)],
            capture_output=True, text=True, check=True)
        gaps, marks = [], []
        for line in r.stdout.splitlines():
            m = re.fullmatch(r"gap at_ms=(\d+) gap_ms=(\d+)", line)
            if m:
                gaps.append((int(m.group(1)), int(m.group(2))))
            m = re.fullmatch(r"mark at_ms=(\d+) latency_ms=(\d+)", line)
            if m:
                marks.append((int(m.group(1)), int(m.group(2))))
        if not gaps:
            print("gap direction=%s none" % name)
            continue
        heard_start = first_clock_ms(heard_clock)
        packets = uplink_audio(trace, tinyids["cq-" + sender])
        delays = jb_delays(os.path.join(kept, receiver + ".log"))
        by_time = sorted((p[0], seq) for seq, p in packets.items())
        for at, ms in gaps:
            near = [l for t, l in marks if 0 <= at - t <= 3000]
            latency = statistics.median(near) if near else None
            g0 = heard_start + at  # monotonic ms
            delay = None
            outage = lead = first_back = None
            resent = total = 0
            if latency is not None:
                # What should have played in the gap left the sender's
                # microphone a latency earlier; on loopback it reached the
                # relay a device period or two later.
                lo = g0 - latency - sim_start
                hi = lo + ms
                runs, run = [], []
                for t, seq in by_time:
                    if packets[seq][1] and (not run or seq == run[-1] + 1):
                        run.append(seq)
                        continue
                    if run:
                        runs.append(run)
                    run = [seq] if packets[seq][1] else []
                if run:
                    runs.append(run)
                inside = [x for x in runs
                          if packets[x[0]][0] <= hi + 2 * FRAME_MS and
                          packets[x[-1]][0] >= lo - 2 * FRAME_MS]
                if inside:
                    best = max(inside, key=len)
                    outage = len(best) * FRAME_MS
                    began = packets[best[0]][0]
                    lead = round(lo - began)
                    total = len(best)
                    resent = sum(1 for seq in best if packets[seq][2])
                    back = packets[best[0]][2]
                    if back:
                        first_back = min(back) - began
                    before = [d for t, d in delays
                              if t <= began + sim_start]
                    delay = before[-1] if before else None
                else:
                    outage = 0
            bound = (outage - delay
                     if outage is not None and delay is not None else None)
            print("gap direction=%s at_ms=%d gap_ms=%d latency_ms=%s "
                  "jb_delay_ms=%s longest_uplink_outage_ms=%s "
                  "outage_lead_ms=%s resent=%d/%d first_back_ms=%s "
                  "bound_ms=%s" %
                  (name, at, ms, latency, delay, outage, lead, resent, total,
                   first_back if first_back is not None else "none", bound))


if __name__ == "__main__":
    main()
