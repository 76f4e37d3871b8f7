#!/usr/bin/env python3
"""Counts the threads each probe command of a probe test class starts,
to check a class before it joins the single_thread label (listed in
tools/kora-probe/CMakeLists.txt).

Usage: thread_starts.py PATH_TO_KORA_PROBE TEST_FILE CLASS [CLASS...]

Runs each class with the probe under gdb, which logs the stack of every
pthread_create; a start whose stack holds MavSettleVideoBeforeExit (the
probe's exit, the same after every command) or the sanitizer's own
background thread does not count. Prints, per class, the commands run and
those that started a thread, with where; exits 1 when one did. Needs gdb.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

GDB_SCRIPT = """set pagination off
set confirm off
set print thread-events off
set print inferior-events off
set logging file %(log)s
set logging redirect on
set logging enabled on
handle SIGPIPE SIGUSR1 SIGUSR2 SIGALRM SIGTERM SIGINT SIGCHLD SIGHUP nostop noprint pass
break pthread_create
commands
silent
bt 30
continue
end
run
quit $_exitcode
"""

# Stands in for the probe: runs it under gdb with the script above, one
# log per command.
WRAPPER = """#!/bin/sh
log="%(dir)s/cmd.$$"
printf '%%s\\n' "$*" > "$log.argv"
sed "s|@LOG@|$log|" "%(dir)s/script.gdb" > "$log.gdb"
exec gdb -q -batch -nx -x "$log.gdb" --args %(probe)s "$@"
"""


def own_starts(log_text):
    """The stacks of the thread starts that are the command's own."""
    starts = []
    for stack in re.split(r"\n(?=#0 )", "\n" + log_text):
        stack = stack.strip()
        if not stack.startswith("#0"):
            continue
        first = stack.split("\n")[0]
        if "BackgroundThread" in stack or "MavSettleVideoBeforeExit" in stack:
            continue
        # libc's pthread_create under the sanitizer's: the same start.
        if "__interceptor_pthread_create" not in first and \
                "__interceptor_pthread_create" in stack:
            continue
        starts.append([l for l in stack.split("\n") if " at " in l][:4])
    return starts


def check_class(probe, test_file, name):
    with tempfile.TemporaryDirectory(prefix="thread_starts_") as d:
        with open(os.path.join(d, "script.gdb"), "w") as f:
            f.write(GDB_SCRIPT % {"log": "@LOG@"})
        wrapper = os.path.join(d, "kora-probe")
        with open(wrapper, "w") as f:
            f.write(WRAPPER % {"dir": d, "probe": shlex.quote(probe)})
        os.chmod(wrapper, 0o755)
        r = subprocess.run([sys.executable, test_file, wrapper, name],
                           cwd=os.path.dirname(os.path.abspath(test_file)),
                           capture_output=True, timeout=3600)
        commands, threaded = 0, []
        for entry in sorted(os.listdir(d)):
            if not entry.endswith(".argv"):
                continue
            commands += 1
            base = os.path.join(d, entry[:-len(".argv")])
            with open(base + ".argv") as f:
                argv = f.read().strip()
            text = ""
            if os.path.exists(base):
                with open(base, errors="replace") as f:
                    text = f.read()
            starts = own_starts(text)
            if starts:
                threaded.append((argv, starts))
    status = "passed" if r.returncode == 0 else "FAILED"
    print("%s: %s, %d commands, %d starting threads" % (
        name, status, commands, len(threaded)))
    for argv, starts in threaded:
        print("  %d thread(s): %s" % (len(starts), argv[:200]))
        for line in starts[0]:
            print("      " + re.sub(r"0x[0-9a-f]+ in ", "", line)[:160])
    return r.returncode == 0 and not threaded


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    probe = os.path.abspath(sys.argv[1])
    ok = all([check_class(probe, sys.argv[2], name)
              for name in sys.argv[3:]])
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
