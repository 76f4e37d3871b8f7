#!/usr/bin/env python3
"""Compares benchmarks in interleaved short runs.

On a virtual machine, which host cores a run's threads land on, and how busy
the host is, change from one run to the next by more than most differences
worth measuring. Running the benchmarks in turn, many times over, and
comparing medians gives each the same share of good and bad moments.

usage: bench/compare.py [--rounds N] [--min-time S] NAME=BINARY:FILTER ...

Prints each benchmark's median real time and its ratio to the first one.
MAV_BENCH_PIN=A,B (see bench/pump_bench.cc) is passed on to the benchmarks.
"""

import argparse
import json
import statistics
import subprocess
import sys


def run_once(binary, bench_filter, min_time):
    out = subprocess.run(
        [binary, '--benchmark_filter=' + bench_filter,
         '--benchmark_min_time=' + str(min_time), '--benchmark_format=json'],
        capture_output=True, text=True, check=True).stdout
    # In nanoseconds, whatever unit each benchmark reports in.
    scale = {'ns': 1, 'us': 1e3, 'ms': 1e6, 's': 1e9}
    return [b['real_time'] * scale[b.get('time_unit', 'ns')]
            for b in json.loads(out)['benchmarks']]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--rounds', type=int, default=10)
    parser.add_argument('--min-time', type=float, default=0.3)
    parser.add_argument('specs', nargs='+', metavar='NAME=BINARY:FILTER')
    args = parser.parse_args()

    specs = []
    for spec in args.specs:
        name, sep, rest = spec.partition('=')
        binary, sep2, bench_filter = rest.partition(':')
        if not sep or not sep2 or not name or not binary or not bench_filter:
            parser.error('expected NAME=BINARY:FILTER, got ' + spec)
        specs.append((name, binary, bench_filter))

    times = {name: [] for name, _, _ in specs}
    for _ in range(args.rounds):
        for name, binary, bench_filter in specs:
            times[name] += run_once(binary, bench_filter, args.min_time)

    first = None
    for name, _, _ in specs:
        if not times[name]:
            print(f'{name}: no benchmark matched', file=sys.stderr)
            return 1
        median = statistics.median(times[name])
        first = first or median
        print(f'{name:16s} median {median / 1e3:12.3f} us  '
              f'ratio {median / first:5.2f}  runs {len(times[name])}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
