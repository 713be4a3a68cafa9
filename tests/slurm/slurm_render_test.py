#!/usr/bin/env python3
"""tools/slurm-render on a real Slurm cluster: one machine, brought up by local_cluster.py for this run.

MORIX names the `morix` of the build under test. The cluster offers 8 CPUs and holds at most 4 tasks in one
job array, so the 24-frame shot in chunks of 4 (6 tasks) is split into two arrays. Without the Slurm
packages the test is skipped (exit 77), except in CI (CI set), where it fails: scripts/setup installs them."""

import collections
import glob
import importlib.machinery
import json
import os
import re
import shutil
import subprocess
import sys
import time
import types
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from local_cluster import ClusterError, LocalCluster, missing_programs  # noqa: E402

SCRIPT = HERE.parent.parent / "tools" / "slurm-render"
FRAMES = 24
CHUNK = 4
SIZE = "1280x720"  # a frame takes about half a second in a debug build: long enough to be caught in a write
SMALL_SIZE = "320x180"
SHOT_TIMEOUT = 120
MAP_OPTIONS = ["--radius", "6", "--blur-map", "maps/ramp.exr"]  # a map named relative to the work folder

cluster = None
work = None
reference = None


def setUpModule():
    global cluster, work, reference
    missing = missing_programs()
    if missing:
        raise RuntimeError(f"not installed: {' '.join(missing)} (scripts/setup installs them)")
    if not os.access(os.environ.get("MORIX", ""), os.X_OK):
        raise RuntimeError("MORIX must name the morix program under test")
    try:
        cluster = LocalCluster(cpus=8, max_array_size=4).start()
    except ClusterError:
        cluster = None
        raise
    work = cluster.root / "shots"
    (work / "plates").mkdir(parents=True)
    # Noise, a different seed per frame: every frame differs, and a swapped frame shows.
    subprocess.run(["oiiotool", "--frames", f"1-{FRAMES}", "--pattern", "noise:seed={FRAME_NUMBER}", SIZE, "3",
                    "-d", "half", "-o", str(work / "plates" / "plate.#.exr")], check=True, capture_output=True)
    # The same frames rendered in one local run, the shot's expected pixels.
    reference = work / "reference"
    reference.mkdir()
    subprocess.run([os.environ["MORIX"], "render", str(work / "plates" / "plate.####.exr"),
                    str(reference / "o.####.exr"), "--frames", f"1-{FRAMES}", "-q"], check=True)
    # Smaller plates with a blur map (a render with a map takes longer), and the shot rendered with it locally,
    # the names relative to the work folder.
    (work / "small-plates").mkdir()
    subprocess.run(["oiiotool", "--frames", f"1-{FRAMES}", "--pattern", "noise:seed={FRAME_NUMBER}", SMALL_SIZE,
                    "3", "-d", "half", "-o", str(work / "small-plates" / "plate.#.exr")], check=True,
                   capture_output=True)
    (work / "maps").mkdir()
    subprocess.run(["oiiotool", "--pattern", "fill:left=0:right=1", SMALL_SIZE, "1", "-d", "half", "-o",
                    str(work / "maps" / "ramp.exr")], check=True, capture_output=True)
    (work / "map-reference").mkdir()
    subprocess.run([os.environ["MORIX"], "render", "small-plates/plate.####.exr", "map-reference/o.####.exr",
                    "--frames", f"1-{FRAMES}", *MAP_OPTIONS, "-q"], check=True, cwd=work)


def tearDownModule():
    if cluster is not None:
        cluster.stop()


def output_name(frame):
    return f"o.{frame:04d}.exr"


class Shot:
    """One shot's folders and what the script left in them."""

    def __init__(self, name, plates=None):
        self.out = work / name
        self.out.mkdir()
        self.logs = self.out / "slurm-render"
        self.plates = plates or work / "plates"

    def command(self, *extra):
        return [str(SCRIPT), str(self.plates / "plate.####.exr"), str(self.out / "o.####.exr"),
                "--frames", f"1-{FRAMES}", "--chunk", str(CHUNK), *extra]

    def run(self, *extra, timeout=SHOT_TIMEOUT, cwd=None):
        return subprocess.run(self.command(*extra), env=cluster.env, capture_output=True, text=True,
                              timeout=timeout, cwd=cwd)

    def plans(self):
        return [json.loads(Path(p).read_text()) for p in sorted(glob.glob(str(self.logs / "plan.*.json")))]

    def summaries(self):
        return [json.loads(Path(p).read_text()) for p in sorted(glob.glob(str(self.logs / "summary.*.json")))]

    def task_of(self, plan, frame):
        """(array job, task) that renders `frame`."""
        chunk = (frame - 1) // CHUNK
        for array in plan["arrays"]:
            if array["offset"] <= chunk < array["offset"] + array["tasks"]:
                return array["job"], chunk - array["offset"]
        raise AssertionError(f"no task renders frame {frame}")

    def report_lines(self):
        lines = []
        for path in glob.glob(str(self.logs / "*.jsonl")):
            lines += [json.loads(t) for t in Path(path).read_text().splitlines() if t.startswith("{")]
        return lines

    def rendered_counts(self):
        return collections.Counter(line["frame"] for line in self.report_lines()
                                   if line["type"] == "frame" and line["status"] == "rendered")

    def temporaries(self):
        return [e for e in os.listdir(self.out) if re.fullmatch(r"\.o\.\d{4}\.exr\.[A-Za-z0-9]{6}\.exr", e)]

    def wait_for_summary_job(self, plan):
        deadline = time.monotonic() + SHOT_TIMEOUT
        while time.monotonic() < deadline:
            if not any(j.split("_")[0] == plan["summary_job"] for j in cluster.queue()):
                return
            time.sleep(0.5)
        raise AssertionError(f"the summary job {plan['summary_job']} did not end in {SHOT_TIMEOUT} s\n"
                             + cluster.logs())

    def wait_for_temporary(self):
        """The first temporary output seen: a frame that some task is writing now."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            seen = self.temporaries()
            if seen:
                return seen[0], int(seen[0].split(".")[2])
            time.sleep(0.002)
        raise AssertionError("no temporary output appeared in 60 s")


def describe(run):
    return f"exit {run.returncode}\nstdout:\n{run.stdout}\nstderr:\n{run.stderr}"


class SlurmRenderTest(unittest.TestCase):
    def assertMatchesReference(self, shot, folder=None):
        for frame in range(1, FRAMES + 1):
            diff = subprocess.run(["idiff", "-fail", "0", "-warn", "0", str((folder or reference) / output_name(frame)),
                                   str(shot.out / output_name(frame))], capture_output=True, text=True)
            self.assertEqual(diff.returncode, 0, f"frame {frame}:\n{diff.stdout}{diff.stderr}")

    def assertEachFrameRenderedOnce(self, shot):
        self.assertEqual(shot.rendered_counts(), {f: 1 for f in range(1, FRAMES + 1)})

    def test_a_shot_in_chunks_gives_the_local_render(self):
        shot = Shot("whole")
        run = shot.run("--cpus", "3", "--wait")
        self.assertEqual(run.returncode, 0, describe(run))
        self.assertIn(f"{FRAMES} frames: {FRAMES} done ({FRAMES} rendered, 0 already complete), 0 missing input, "
                      "0 failed, 0 never reached", run.stdout)
        self.assertMatchesReference(shot)
        self.assertEachFrameRenderedOnce(shot)
        [plan] = shot.plans()
        # Six chunks where an array holds at most four tasks.
        self.assertEqual([(a["offset"], a["tasks"]) for a in plan["arrays"]], [(0, 4), (4, 2)])
        for first in range(1, FRAMES + 1, CHUNK):
            job, task = shot.task_of(plan, first)
            self.assertTrue((shot.logs / f"{job}_{task}.0.jsonl").exists())
            log = (shot.logs / f"{job}_{task}.0.log").read_text()
            # Each task renders its own chunk, with threads for the CPUs it asked for.
            self.assertIn(f"--frames {first}-{first + CHUNK - 1} --skip-existing --report json --threads 3", log)

    def test_a_keyed_shot_gives_the_local_keyed_render(self):
        # Keys go through the script unchanged: each task renders its frames with their own values.
        plates = work / "small_plates"
        plates.mkdir()
        subprocess.run(["oiiotool", "--frames", f"1-{FRAMES}", "--pattern", "noise:seed={FRAME_NUMBER}", "160x90",
                        "3", "-d", "half", "-o", str(plates / "plate.#.exr")], check=True, capture_output=True)
        keys = ["--radius", "3:1,20:9", "--interpolation", "smooth", "--mix", "1:100,24:50"]
        local = work / "keyed_reference"
        local.mkdir()
        subprocess.run([os.environ["MORIX"], "render", str(plates / "plate.####.exr"), str(local / "o.####.exr"),
                        "--frames", f"1-{FRAMES}", "-q", *keys], check=True)
        shot = Shot("keyed", plates)
        run = shot.run("--wait", *keys)
        self.assertEqual(run.returncode, 0, describe(run))
        for frame in range(1, FRAMES + 1):
            diff = subprocess.run(["idiff", "-fail", "0", "-warn", "0", str(local / output_name(frame)),
                                   str(shot.out / output_name(frame))], capture_output=True, text=True)
            self.assertEqual(diff.returncode, 0, f"frame {frame}:\n{diff.stdout}{diff.stderr}")
        settings = {line["frame"]: line["settings"] for line in shot.report_lines() if line["type"] == "frame"}
        self.assertIn("--radius 1 ", settings[1])
        self.assertIn("--radius 9 ", settings[24])
        self.assertIn("--mix 50 ", settings[24])
        self.assertEqual(len(set(settings.values())), FRAMES, "every frame has values of its own")

    def test_a_killed_task_is_rendered_again_by_the_same_command(self):
        shot = Shot("killed")
        run = shot.run()
        self.assertEqual(run.returncode, 0, describe(run))
        [plan] = shot.plans()
        # A kill that lands after the frame was renamed into place leaves no temporary; the next one is tried.
        for _ in range(3):
            temporary, frame = shot.wait_for_temporary()
            # Without --batch a SIGKILL cancels the job, which Slurm does gently: SIGTERM first.
            cluster.run("scancel", "--batch", "--signal=KILL", "%s_%s" % shot.task_of(plan, frame))
            time.sleep(0.5)
            if (shot.out / temporary).exists():
                break
        else:
            self.fail("every kill came after its frame was written")
        shot.wait_for_summary_job(plan)
        [first] = shot.summaries()
        self.assertEqual(first["exit_code"], 1)
        self.assertIn("stopped before it finished", first["text"])
        # The frame cut short is not done, and its chunk's frame in hand is the failed one.
        self.assertIn(frame, [f["frame"] for f in first["failed"]] + first["never_reached"])

        rerun = shot.run("--wait")
        self.assertEqual(rerun.returncode, 0, describe(rerun))
        self.assertIn(f"{FRAMES} frames: {FRAMES} done", rerun.stdout)
        self.assertEqual(shot.temporaries(), [])
        removed = "".join(Path(p).read_text() for p in glob.glob(str(shot.logs / "*.log")))
        self.assertIn(f"removed {shot.out / temporary}", removed)
        self.assertMatchesReference(shot)
        self.assertEachFrameRenderedOnce(shot)

    def test_a_requeued_task_starts_again_and_the_shot_completes(self):
        shot = Shot("requeued")
        run = shot.run()
        self.assertEqual(run.returncode, 0, describe(run))
        [plan] = shot.plans()
        _, frame = shot.wait_for_temporary()
        job, task = shot.task_of(plan, frame)
        cluster.run("scontrol", "requeue", f"{job}_{task}")
        shot.wait_for_summary_job(plan)
        [summary] = shot.summaries()
        self.assertEqual(summary["exit_code"], 0, summary["text"])
        self.assertEqual(summary["done"], FRAMES)
        attempts = []
        for path in sorted(glob.glob(str(shot.logs / f"{job}_{task}.*.jsonl"))):
            lines = Path(path).read_text().splitlines()
            self.assertTrue(lines, f"{path} is empty; its log:\n" + Path(path).with_suffix(".log").read_text())
            attempts.append(json.loads(lines[-1]))
        # The first attempt was stopped (SIGTERM: exit 143) and said so, even when the stop came in a write
        # that outlasted the grace period; the second finished the chunk.
        self.assertEqual([a["type"] for a in attempts], ["summary", "summary"])
        self.assertEqual([a["exit_code"] for a in attempts], [143, 0])
        self.assertRegex(attempts[0]["error"], r"^interrupted; .* was not written$")
        self.assertMatchesReference(shot)
        self.assertEachFrameRenderedOnce(shot)

    def test_a_damaged_input_fails_the_shot_naming_it_while_other_chunks_finish(self):
        plates = work / "damaged-plates"
        plates.mkdir()
        for frame in range(1, FRAMES + 1):
            name = f"plate.{frame:04d}.exr"
            (plates / name).symlink_to(work / "plates" / name)
        damaged = plates / "plate.0010.exr"
        data = damaged.read_bytes()
        damaged.unlink()
        damaged.write_bytes(data[:len(data) // 2])
        shot = Shot("damaged", plates)
        run = shot.run("--wait")
        self.assertEqual(run.returncode, 1, describe(run))
        self.assertIn("21 done (21 rendered, 0 already complete), 0 missing input, 1 failed, 2 never reached",
                      run.stdout)
        self.assertRegex(run.stdout, rf"frame 10 failed: {re.escape(str(damaged))}: ")
        self.assertIn("never reached: 11-12", run.stdout)
        [summary] = shot.summaries()
        self.assertEqual([f["frame"] for f in summary["failed"]], [10])
        self.assertEqual(summary["never_reached"], [11, 12])
        done = sorted(set(range(1, FRAMES + 1)) - {10, 11, 12})
        self.assertEqual(sorted(int(n.split(".")[1]) for n in os.listdir(shot.out) if n.endswith(".exr")), done)

    def test_a_resubmit_renders_again_only_a_shot_rendered_otherwise(self):
        shot = Shot("resubmitted", work / "small-plates")
        done = f"{FRAMES} frames: {FRAMES} done"
        # A map named relative to the folder the script is run in reaches the tasks, which start elsewhere.
        run = shot.run(*MAP_OPTIONS, "--wait", cwd=work)
        self.assertEqual(run.returncode, 0, describe(run))
        self.assertIn(f"{done} ({FRAMES} rendered, 0 already complete)", run.stdout)
        self.assertMatchesReference(shot, work / "map-reference")
        # The same settings, as typed or written otherwise (an absolute map, options at their defaults typed),
        # leave the shot as it is.
        for extra in (MAP_OPTIONS,
                      ["--radius", "6.0", "--blur-map", str(work / "maps" / "ramp.exr"), "--blades", "0",
                       "--focus-value", "0", "--quality", "balanced"]):
            with self.subTest(extra=extra):
                run = shot.run(*extra, "--wait", cwd=work)
                self.assertEqual(run.returncode, 0, describe(run))
                self.assertIn(f"{done} (0 rendered, {FRAMES} already complete)", run.stdout)
        self.assertEachFrameRenderedOnce(shot)
        # Other settings render every frame again, each saying why, and the summary counts them as rendered.
        run = shot.run("--radius", "9", "--blur-map", "maps/ramp.exr", "--wait", cwd=work)
        self.assertEqual(run.returncode, 0, describe(run))
        self.assertIn(f"{done} ({FRAMES} rendered, 0 already complete)", run.stdout)
        again = [line for line in shot.report_lines() if line["type"] == "frame" and "reason" in line]
        self.assertEqual(sorted(line["frame"] for line in again), list(range(1, FRAMES + 1)))
        self.assertEqual({line["status"] for line in again}, {"rendered"})
        self.assertEqual({line["reason"] for line in again},
                         {"the output was rendered with --radius 6 (this run: --radius 9)"})

    def test_bad_options_are_refused_before_anything_is_submitted(self):
        cases = [
            # (arguments after IN OUT, what the message says)
            (["--chunk", "4"], "--frames is required"),
            (["--frames", "1-24"], "--chunk is required"),
            (["--frames", "1-24", "--chunk", "0"], "--chunk: expects a whole number"),
            (["--frames", "1-24", "--chunk", "4", "--cpus", "two"], "--cpus: expects a whole number"),
            (["--frames", "1-24", "--chunk", "4", "--frames", "1-2"], "--frames is given twice"),
            (["--frames", "1-24", "--chunk", "4", "--threads", "4"], "--threads: the script sets it"),
            (["--frames", "1-24", "--chunk", "4", "--report=json"], "--report: the script sets"),
            (["--frames", "1-24", "--chunk", "4", "--skip-existing"], "--skip-existing: the script sets"),
            (["--frames", "1-24", "--chunk"], "--chunk needs a value"),
            # morix render's own checks: the option table, a value's range, the output format, the list
            (["--frames", "1-24", "--chunk", "4", "--no-such-option"], "morix render: "),
            (["--frames", "1-24", "--chunk", "4", "--radius", "9999"], "--radius: expects a number"),
            (["--frames", "1-24", "--chunk", "4", "--compression", "jpeg2000"], "--compression: "),
            (["--frames", "3-1", "--chunk", "4"], "--frames: the range '3-1' runs backwards"),
        ]
        for extra, message in cases:
            with self.subTest(extra=extra):
                out = work / "refused"
                out.mkdir(exist_ok=True)
                run = subprocess.run([str(SCRIPT), str(work / "plates" / "plate.####.exr"),
                                      str(out / "o.####.exr"), *extra], env=cluster.env,
                                     capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, 2, describe(run))
                self.assertIn(message, run.stderr)
                self.assertEqual(os.listdir(out), [])
        self.assertEqual(cluster.queue(), [])


def load_script():
    loader = importlib.machinery.SourceFileLoader("slurm_render", str(SCRIPT))
    script = types.ModuleType(loader.name)
    loader.exec_module(script)
    return script


class FileOptionTest(unittest.TestCase):
    """The values of the options that morix lists as naming files are made absolute, in either spelling;
    other options' values stay as typed."""

    def test_file_options_become_absolute(self):
        script = load_script()
        listing = script.option_listing(os.environ["MORIX"])
        here = os.getcwd()
        cases = [
            (["--blur-map", "m.exr"], ["--blur-map", f"{here}/m.exr"]),
            (["--depth-map=d/z.####.exr"], [f"--depth-map={here}/d/z.####.exr"]),
            (["--radius-out", "../r.####.exr", "-q"], ["--radius-out", os.path.abspath("../r.####.exr"), "-q"]),
            (["--blur-map", "/abs/m.exr"], ["--blur-map", "/abs/m.exr"]),
            (["--map-channel", "maps/Y", "--rotation", "-30"], ["--map-channel", "maps/Y", "--rotation", "-30"]),
            (["--map-channel", "--blur-map"], ["--map-channel", "--blur-map"]),
            (["--no-such-option", "m.exr"], ["--no-such-option", "m.exr"]),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                self.assertEqual(script.absolute_files(options, listing), expected)


class ChunkListTest(unittest.TestCase):
    """A chunk of any frame list goes to its task as a --frames text of the same frames in the same order."""

    def test_chunk_texts(self):
        script = load_script()
        cases = [
            ([7], "7"),
            ([1, 2], "1-2"),
            ([1, 3], "1,3"),
            ([1001, 1005, 1009, 1013], "1001-1013x4"),
            ([9, 10, 11, 12, 1, 5], "9-12,1,5"),
            ([1, 2, 3, 7, 9, 11, 20], "1-3,7-11x2,20"),
            ([5, 4, 3], "5,4,3"),
        ]
        for frames, text in cases:
            with self.subTest(frames=frames):
                self.assertEqual(script.compact_frames(frames), text)
                self.assertEqual(script.parse_frames(text), frames)
        shot = "1-10x3,40,41,50-52"
        self.assertEqual([script.compact_frames(script.parse_frames(shot)[i:i + 3]) for i in range(0, 9, 3)],
                         ["1-7x3", "10,40-41", "50-52"])


if __name__ == "__main__":
    # ctest counts exit 77 as skipped; in CI a missing package is a failure like any other.
    if missing_programs() and not os.environ.get("CI"):
        print(f"skipped: not installed: {' '.join(missing_programs())} (scripts/setup installs them)")
        sys.exit(77)
    unittest.main(verbosity=2)
