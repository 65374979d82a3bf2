#!/usr/bin/env python3
"""Random SIGKILLs of the listing tools and of the program.

Each run either imports listings with keystead-files, or drives the program
in a tmux pane of 80x25 through listing services, adding, editing and
deleting listings; at a random instant the process is killed with SIGKILL.
Afterwards keystead-files check must find the set sound (after recovering
it), and nothing the user was told about may be missing: an add confirmed
by "Any more entries", a deletion confirmed by "Data record deleted", an
import that reported its rows stored.

Usage: kill_random.py BUILD_DIR [--runs N] [--seed S] [--quiet]
Exit status 0 when every run held; 1 with the runs that did not.
"""
import argparse
import csv
import io
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FRESH_EVERY = 60  # runs between fresh sets, so the file never fills up


class Pane:
    """The program in a detached tmux pane of its own server."""

    def __init__(self, socket, work, binary):
        self.socket, self.work = socket, work
        conf = os.path.join(work, ".tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g remain-on-exit on\nset -g status off\n")
        env = {k: v for k, v in os.environ.items()
               if k not in ("NO_COLOR", "KEYSTEAD_PRINTER", "KEYSTEAD_DRIVE_B", "KEYSTEAD_DRIVE_C")}
        env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8")
        subprocess.run(["tmux", "-u", "-L", socket, "-f", conf, "new-session", "-d", "-x", "80",
                        "-y", "25", "-s", "k", "-c", work, binary], check=True, env=env)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-u", "-L", self.socket] + list(args),
                              capture_output=True, text=True).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "k")

    def dead(self):
        return self.tmux("display", "-p", "-t", "k", "#{pane_dead}").strip() == "1"

    def pid(self):
        return int(self.tmux("display", "-p", "-t", "k", "#{pane_pid}").strip() or 0)

    def keys(self, *names):
        self.tmux("send-keys", "-t", "k", *names)

    def type(self, text):
        self.tmux("send-keys", "-t", "k", "-l", "--", text)

    def wait_for(self, text, limit=5.0):
        end = time.time() + limit
        while time.time() < end:
            if text in self.screen():
                return True
            if self.dead():
                return False
            time.sleep(0.02)
        return False

    def close(self):
        self.tmux("kill-server")


def run_tool(build, work, *args, timeout=60):
    return subprocess.run([os.path.join(build, "keystead-files")] + list(args), cwd=work,
                          capture_output=True, text=True, timeout=timeout)


def stored_codes(build, work):
    out = run_tool(build, work, "export")
    return {row[0] for row in list(csv.reader(io.StringIO(out.stdout)))[1:] if row}


def import_run(build, work, rng, run, told_present):
    rows = rng.randint(50, 250)
    codes = ["I%d-%d" % (run, i) for i in range(rows)]
    path = os.path.join(work, "in.csv")
    with open(path, "w") as f:
        f.write("Listing code,Price\n")
        for i, c in enumerate(codes):
            f.write("%s,%d\n" % (c, 100000 + i))
    proc = subprocess.Popen([os.path.join(build, "keystead-files"), "import", "in.csv"], cwd=work,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    time.sleep(rng.uniform(0, 0.25))
    proc.send_signal(signal.SIGKILL)
    out, _ = proc.communicate()
    if proc.returncode == 0 and "%d of %d listings were stored" % (rows, rows) in out:
        told_present.update(codes)  # it finished before the kill and said so
    return "import of %d rows" % rows


def program_run(build, work, rng, run, told_present, told_absent, socket):
    pane = Pane(socket, work, os.path.join(build, "keystead"))
    deadline = time.time() + rng.uniform(0.3, 4.0)
    pid = 0
    try:
        if not pane.wait_for("Please push the return (enter) key"):
            return "program did not start"
        pid = pane.pid()
        pane.keys("Enter")
        if not pane.wait_for("Enter your selection--"):
            return "no main menu"
        pane.keys("l")
        if not pane.wait_for("Listing Services Menu"):
            return "no listing menu"
        known = sorted(stored_codes_cache(work))
        n = 0
        while time.time() < deadline and not pane.dead():
            action = rng.choice(["add", "add", "edit", "delete"]) if known else "add"
            if action == "add":
                pane.keys("a")
                if not pane.wait_for(" Add function ", 2):
                    break
                while time.time() < deadline:
                    code = "P%d-%d" % (run, n)
                    n += 1
                    pane.type(code)
                    pane.keys("End")
                    if not pane.wait_for("Any more entries (Y/N)?", 2):
                        break
                    told_present.add(code)
                    told_absent.discard(code)
                    known.append(code)
                    pane.keys("y")
                    if not pane.wait_for("Depress `ctrl-Home`", 2):
                        break
                    time.sleep(0.02)
                pane.keys("C-Home")
            elif action == "edit":
                code = rng.choice(known)
                pane.keys("e")
                if not pane.wait_for(" Edit function ", 2):
                    break
                pane.type(code)
                pane.keys("End")
                if not pane.wait_for("when your done editing", 2):
                    break
                pane.keys("Tab")
                pane.type("EDITED")
                pane.keys("End")
                if not pane.wait_for("No more entries", 2):
                    break
                pane.keys("c")
            else:
                code = rng.choice(known)
                pane.keys("d")
                if not pane.wait_for(" Delete function ", 2):
                    break
                pane.type(code)
                pane.keys("End")
                if not pane.wait_for("Confirm you want to delete", 2):
                    break
                pane.keys("y")
                if not pane.wait_for("Please confirm once more", 2):
                    break
                pane.keys("d")
                if not pane.wait_for("Data record deleted", 2):
                    break
                told_absent.add(code)
                told_present.discard(code)
                known.remove(code)
                if not pane.wait_for("No more entries", 3):
                    break
                pane.keys("c")
            if not pane.wait_for("Answer-", 2):
                break
        # The program itself, not the pane's wrapper: the pane runs it directly.
        if pid and not pane.dead():
            os.kill(pid, signal.SIGKILL)
        return "program, %d adds tried" % n
    finally:
        if pid:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        pane.close()


_cache = {}


def stored_codes_cache(work):
    return _cache.get(work, set())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=int(time.time()))
    ap.add_argument("--quiet", action="store_true")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    if shutil.which("tmux") is None:
        print("SKIPPED: tmux is not installed", file=sys.stderr)
        return 77
    rng = random.Random(a.seed)
    failures, kinds = [], {"import": 0, "program": 0}
    work = None
    socket = "keystead-kill-%d" % os.getpid()
    told_present, told_absent = set(), set()
    start = time.time()
    for run in range(a.runs):
        if run % FRESH_EVERY == 0:
            if work:
                shutil.rmtree(work)
            work = tempfile.mkdtemp(prefix="keystead-kill.")
            shutil.copy(os.path.join(build, "REAL.MSK"), work)
            # CONFIG.DTA as the program writes it: plain paper, no pause,
            # colour, listings in the current folder (drive B:).
            with open(os.path.join(work, "CONFIG.DTA"), "wb") as f:
                name = b"Kill Test Realty"
                f.write(bytes([0, 1]) + bytes([len(name)]) + name + bytes(255 - len(name)) + bytes([1])
                        + bytes([2]) + b"B:")
            seed_csv = os.path.join(work, "seed.csv")
            with open(seed_csv, "w") as f:
                f.write("Listing code,Price\n" + "".join("S%d,%d\n" % (i, 1000 + i) for i in range(40)))
            run_tool(build, work, "import", "seed.csv")
            told_present = {"S%d" % i for i in range(40)}
            told_absent = set()
        _cache[work] = stored_codes(build, work)
        if rng.random() < 0.5:
            kinds["import"] += 1
            what = import_run(build, work, rng, run, told_present)
        else:
            kinds["program"] += 1
            what = program_run(build, work, rng, run, told_present, told_absent, socket)
        check = run_tool(build, work, "check")
        codes = stored_codes(build, work)
        wrong = []
        if check.returncode != 0 or "are sound" not in check.stdout:
            wrong.append("not sound: " + (check.stdout + check.stderr).strip()[-400:])
        missing = sorted(told_present - codes)
        if missing:
            wrong.append("told stored but missing: %s" % missing[:10])
        back = sorted(told_absent & codes)
        if back:
            wrong.append("told deleted but present: %s" % back[:10])
        if wrong:
            failures.append("run %d (%s): %s" % (run, what, "; ".join(wrong)))
            # Go on from what the set holds now.
            told_present &= codes
        if not a.quiet:
            print("run %d: %s: %s" % (run, what, "FAILED" if wrong else "sound"), flush=True)
    if work:
        shutil.rmtree(work)
    took = time.time() - start
    print("%d runs (%d imports, %d program runs) in %.0f s, seed %d: %d failed"
          % (a.runs, kinds["import"], kinds["program"], took, a.seed, len(failures)))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
