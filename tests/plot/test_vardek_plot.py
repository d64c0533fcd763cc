"""End-to-end tests of vardek-plot on the tables a real vardek run writes.

Usage: test_vardek_plot.py <vardek executable> <reliability table folder>
Exits with 77 (reported as skipped) when matplotlib cannot be imported.
"""

import csv
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

try:
    import matplotlib  # noqa: F401
    HAVE_MATPLOTLIB = True
except ImportError:
    HAVE_MATPLOTLIB = False

PLOT = Path(__file__).resolve().parents[2] / "tools" / "vardek-plot"
VARDEK = None
TABLES = None

# Value lines of the template replaced, by pair number: a (32, 16) code, 10
# iterations, 200 frames, points retired after 30 frame errors, Eb/N0 0 to 8 dB.
# The 0 dB point retires; 6 and 8 dB end with no error at the last iteration.
TINY = {3: "16", 4: "32", 6: "1,10", 7: "200", 8: "30", 9: "0.0,2.0,5"}
LAST = 10


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError(f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def expected_points(rows, iteration, rate, x_column="ebn0_db", prefix=""):
    """What a curve must show: the rows with a positive rate with their bounds, the upper
    bounds of those without error (upper_x, upper), and the x of those without frames."""
    drawn = {"x": [], "y": [], "low": [], "high": [], "upper_x": [], "upper": []}
    skipped = []
    for r in sorted((r for r in rows if int(r["iteration"]) == iteration), key=lambda r: float(r["ebn0_db"])):
        y = float(r[prefix + rate])
        if math.isnan(y):
            skipped.append(float(r[x_column]))
        elif y <= 0.0:
            drawn["upper_x"].append(float(r[x_column]))
            drawn["upper"].append(float(r[prefix + rate + "_high"]))
        else:
            drawn["x"].append(float(r[x_column]))
            drawn["y"].append(y)
            drawn["low"].append(float(r[prefix + rate + "_low"]))
            drawn["high"].append(float(r[prefix + rate + "_high"]))
    return drawn, skipped


@unittest.skipUnless(HAVE_MATPLOTLIB, "matplotlib cannot be imported (Debian: python3-matplotlib)")
class VardekPlotTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = Path(tempfile.mkdtemp(prefix="vardek_plot_"))
        cls.addClassCleanup(shutil.rmtree, cls.dir, ignore_errors=True)  # also when the run below fails
        os.symlink(TABLES, cls.dir / "Z")
        template = subprocess.run([VARDEK, "--template"], capture_output=True, text=True, check=True).stdout
        lines = template.splitlines()
        for pair, value in TINY.items():
            lines[2 * pair - 1] = value
        (cls.dir / "p.txt").write_text("\n".join(lines) + "\n")
        run = subprocess.run([VARDEK, "--quiet", "p.txt"], cwd=cls.dir, capture_output=True, text=True)
        if run.returncode != 0:
            raise AssertionError(f"vardek ended with status {run.returncode}:\n{run.stdout}{run.stderr}")
        cls.csv = cls.dir / "results_K16.csv"
        cls.rows = read_csv(cls.csv)

    def plot(self, *args):
        return subprocess.run([sys.executable, str(PLOT), *map(str, args)], cwd=self.dir,
                              capture_output=True, text=True)

    def plot_ok(self, *args):
        result = self.plot(*args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def dumped(self, *args):
        dump = self.dir / "dump.json"
        self.plot_ok(*args, "--dump-data", dump)
        return json.loads(dump.read_text())

    def assert_curve(self, curve, drawn, skipped):
        for key in ("x", "y", "low", "high", "upper_x", "upper"):
            self.assertEqual(curve[key], drawn[key], f"{curve['label']} {curve['rate']}: {key}")
        self.assertEqual(curve["skipped_x"], skipped, f"{curve['label']} {curve['rate']}")

    # One test a format: each plot takes seconds, and the tests run side by side.
    def test_writes_png_at_the_requested_size(self):
        self.plot_ok(self.csv, "-o", self.dir / "a.png", "--size", "640x480", "--dpi", "80")
        self.assertEqual(png_size(self.dir / "a.png"), (640, 480))

    def test_writes_png_of_one_panel_at_its_default_size(self):
        self.plot_ok(self.csv, "-o", self.dir / "b.png", "--rates", "fer", "--dpi", "50")
        self.assertEqual(png_size(self.dir / "b.png"), (700, 500))

    def test_writes_svg_at_the_requested_size(self):
        self.plot_ok(self.csv, "-o", self.dir / "c.svg", "--size", "640x480", "--dpi", "80", "--title", "a title")
        svg = (self.dir / "c.svg").read_text()
        self.assertIn("<svg", svg)
        self.assertIn('width="576pt" height="432pt"', svg)  # 8 x 6 inches

    def test_writes_pdf(self):
        self.plot_ok(self.csv, "-o", self.dir / "d.pdf")
        self.assertEqual((self.dir / "d.pdf").read_bytes()[:5], b"%PDF-")

    def test_default_output_is_the_csv_name_with_png(self):
        self.plot_ok(self.csv.name)
        self.assertEqual(png_size(self.dir / "results_K16.png"), (1200, 500))

    def test_draws_the_last_iteration_of_the_table(self):
        data = self.dumped(self.csv)
        self.assertEqual(data["x_column"], "ebn0_db")
        self.assertEqual([(c["rate"], c["kind"], c["iteration"]) for c in data["curves"]],
                         [("fer", "iteration", LAST), ("ber", "iteration", LAST)])
        for curve in data["curves"]:
            drawn, skipped = expected_points(self.rows, LAST, curve["rate"])
            self.assertEqual(drawn["upper_x"], [6.0, 8.0])  # the fixture has its zero-error points
            self.assertEqual(skipped, [])
            self.assert_curve(curve, drawn, skipped)
            self.assertEqual(curve["label"],
                             "type 1, fixed-point build, 2 frac. bits, LLR ±31, messages ±63, 10 iterations")

    def test_points_without_errors_are_drawn_at_their_upper_bound(self):
        data = self.dumped(self.csv)
        fer, ber = data["curves"]
        last = {float(r["ebn0_db"]): r for r in self.rows if int(r["iteration"]) == LAST}
        for curve in (fer, ber):
            self.assertEqual(curve["upper"], [float(last[x][curve["rate"] + "_high"]) for x in (6.0, 8.0)])
            self.assertNotIn(6.0, curve["x"])
        # The BER never exceeds the FER: with no error its bound is the FER's.
        self.assertEqual(ber["upper"], fer["upper"])
        self.assertEqual(data["legend"][-1], "no error seen: 95 % upper bound")
        self.assertEqual(data["legend"].count("no error seen: 95 % upper bound"), 1)
        self.assertIn("BER frame-level (Korn-Graubard)", data["footnote"])
        self.assertNotIn("not drawn", data["footnote"])
        self.assertEqual(ber["methods"], ["frame"])

    def test_a_table_without_the_method_column_has_bit_level_ber_bounds(self):
        rows = [{k: v for k, v in r.items() if k != "ber_interval_method"} for r in self.rows]
        old = self.dir / "old" / "results_K16.csv"
        old.parent.mkdir(exist_ok=True)
        with open(old, "w", newline="") as f:
            writer = csv.DictWriter(f, fieldnames=list(rows[0]))
            writer.writeheader()
            writer.writerows(rows)
        data = self.dumped(old, "-o", self.dir / "old.png", "--rates", "ber")
        self.assertEqual(data["curves"][0]["methods"], ["bit"])
        self.assertIn("BER bit-level Clopper-Pearson", data["footnote"])
        self.assertNotIn("FER", data["footnote"])

    def test_one_curve_per_iteration_count_and_the_delivered_word(self):
        data = self.dumped(self.csv, "--iterations", "5,1,10", "--delivered", "--esn0")
        self.assertEqual(data["x_column"], "esn0_db")
        kinds = [(c["rate"], c["kind"], c["iteration"]) for c in data["curves"]]
        expected_kinds = []
        for rate in ("fer", "ber"):
            expected_kinds += [(rate, "iteration", t) for t in (1, 5, 10)] + [(rate, "delivered", None)]
        self.assertEqual(kinds, expected_kinds)
        for curve in data["curves"]:
            if curve["kind"] == "delivered":
                drawn, skipped = expected_points(self.rows, LAST, curve["rate"], "esn0_db", "delivered_")
            else:
                drawn, skipped = expected_points(self.rows, curve["iteration"], curve["rate"], "esn0_db")
            self.assert_curve(curve, drawn, skipped)
        # Early iterations have errors everywhere: a curve with every point drawn.
        self.assertEqual(len(data["curves"][0]["x"]), 5)

    def test_an_importance_sampled_run_is_drawn_by_its_weighted_estimates(self):
        run_dir = self.dir / "weighted"
        run_dir.mkdir(exist_ok=True)
        if not (run_dir / "Z").exists():
            os.symlink(TABLES, run_dir / "Z")
        text = (self.dir / "p.txt").read_text()
        text += "Importance sampling (nominal share, shift, components)\n0.5, 1, 8\n"
        (run_dir / "p.txt").write_text(text)
        run = subprocess.run([VARDEK, "--quiet", "p.txt"], cwd=run_dir, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout)
        table = run_dir / "results_K16.csv"
        rows = read_csv(table)
        data = self.dumped(table, "--delivered")
        self.assertEqual([(c["rate"], c["kind"]) for c in data["curves"]],
                         [("fer", "iteration"), ("fer", "delivered"), ("ber", "iteration"), ("ber", "delivered")])
        for curve in data["curves"]:
            prefix = "delivered_weighted_" if curve["kind"] == "delivered" else "weighted_"
            drawn, skipped = expected_points(rows, LAST, curve["rate"], "ebn0_db", prefix)
            self.assert_curve(curve, drawn, skipped)
            self.assertTrue(curve["weighted"])
            self.assertIn("importance-sampled", curve["label"])
        self.assertIn("weighted estimate", data["footnote"])

    def test_labels_from_the_json_the_file_name_or_the_command_line(self):
        other = self.dir / "copy"
        other.mkdir(exist_ok=True)
        shutil.copy(self.csv, other / "results_K16.csv")  # no JSON beside it
        data = self.dumped(self.csv, other / "results_K16.csv", "--rates", "ber")
        self.assertEqual([c["label"] for c in data["curves"]],
                         ["type 1, fixed-point build, 2 frac. bits, LLR ±31, messages ±63, 10 iterations",
                          "results_K16.csv, 10 iterations"])
        self.assertEqual(data["curves"][0]["y"], data["curves"][1]["y"])
        data = self.dumped(self.csv, other / "results_K16.csv", "--label", "A", "--label", "B", "--rates", "fer")
        self.assertEqual([c["label"] for c in data["curves"]], ["A, 10 iterations", "B, 10 iterations"])

    def test_points_without_frames_are_left_out(self):
        # A table whose 2 dB point has no frame, as a run that decoded none writes it.
        rows = [dict(r) for r in self.rows]
        for r in rows:
            if r["ebn0_db"] == "2":
                for key in r:
                    if key not in ("ebn0_db", "esn0_db", "iteration", "retired_at_frame"):
                        r[key] = "0" if key in ("frames",) or "errors" in key or "stops" in key else "nan"
        empty = self.dir / "empty_point.csv"
        with open(empty, "w", newline="") as f:
            writer = csv.DictWriter(f, fieldnames=list(rows[0]))
            writer.writeheader()
            writer.writerows(rows)
        data = self.dumped(empty, "-o", self.dir / "empty_point.png", "--delivered")
        for curve in data["curves"]:
            self.assertIn(2.0, curve["skipped_x"])
            self.assertNotIn(2.0, curve["x"] + curve["upper_x"])
            self.assertTrue(all(not math.isnan(v) for v in curve["y"] + curve["low"] + curve["high"] + curve["upper"]))
        self.assertIn("with no frames not drawn", data["footnote"])

    def test_iteration_statistics_are_the_tables_counts(self):
        data = self.dumped(self.csv, "--iterations-stats", "-o", self.dir / "it.png")
        self.assertEqual(png_size(self.dir / "it.png"), (1200, 500))
        by_point = {}
        for r in self.rows:
            by_point.setdefault(float(r["ebn0_db"]), []).append(r)
        (mean,) = data["mean_iterations"]
        self.assertEqual(mean["x"], sorted(by_point))
        self.assertEqual(mean["y"], [float(by_point[x][0]["mean_iterations"]) for x in mean["x"]])
        self.assertEqual([h["ebn0_db"] for h in data["histograms"]], sorted(by_point))
        stops = 0
        for h in data["histograms"]:
            rows = sorted(by_point[h["ebn0_db"]], key=lambda r: int(r["iteration"]))
            frames = int(rows[0]["frames"])
            self.assertEqual(h["iteration"], list(range(1, LAST + 1)))
            self.assertEqual(h["stopped"], [int(r["stopped_at_iteration"]) for r in rows])
            self.assertEqual(h["ran_to_max_iter"], int(rows[0]["ran_to_max_iter"]))
            # The histogram holds every frame, and its weighted sum the mean iterations.
            self.assertEqual(sum(h["stopped"]) + h["ran_to_max_iter"], frames)
            weighted = sum(t * n for t, n in zip(h["iteration"], h["stopped"])) + LAST * h["ran_to_max_iter"]
            self.assertAlmostEqual(weighted / frames, float(rows[0]["mean_iterations"]), places=12)
            self.assertEqual(h["fraction"], [n / frames for n in h["stopped"]])
            self.assertEqual(h["label"], f"{h['ebn0_db']:g} dB")
            stops += sum(h["stopped"])
        self.assertGreater(stops, 0)  # the fixture's rule stops decodings early
        self.assertNotIn("without a histogram", data["footnote"])

    def test_iteration_statistics_unknown_for_a_resumed_run_are_left_out(self):
        rows = [dict(r) for r in self.rows]
        for r in rows:
            if r["ebn0_db"] == "4":
                r["stopped_at_iteration"] = r["ran_to_max_iter"] = ""
        resumed = self.dir / "resumed_old.csv"
        with open(resumed, "w", newline="") as f:
            writer = csv.DictWriter(f, fieldnames=list(rows[0]))
            writer.writeheader()
            writer.writerows(rows)
        data = self.dumped(resumed, "--iterations-stats", "-o", self.dir / "it_old.png", "--label", "A")
        self.assertEqual([h["ebn0_db"] for h in data["histograms"]], [0.0, 2.0, 6.0, 8.0])
        self.assertEqual(len(data["mean_iterations"][0]["x"]), 5)
        self.assertEqual(data["mean_iterations"][0]["label"], "A")
        self.assertIn("1 point without a histogram", data["footnote"])
        # A table without the columns is refused with the reason.
        old = self.dir / "no_columns.csv"
        with open(old, "w", newline="") as f:
            names = [k for k in rows[0] if k not in ("stopped_at_iteration", "ran_to_max_iter")]
            writer = csv.DictWriter(f, fieldnames=names, extrasaction="ignore")
            writer.writeheader()
            writer.writerows(rows)
        result = self.plot(old, "--iterations-stats", "-o", self.dir / "none.png")
        self.assertEqual(result.returncode, 1)
        self.assertIn("before the iteration statistics were kept", result.stderr)
        result = self.plot(self.csv, "--iterations-stats", "--delivered", "-o", self.dir / "none.png")
        self.assertEqual(result.returncode, 2)
        self.assertIn("--delivered draws error rates", result.stderr)

    # ---------------------------------------------------------------- paired runs

    def paired_fixture(self, name, with_json=True):
        """A paired run's files, made by hand: three configurations writing under out/ (onames
        out/a_, out/b_, out/c_), their results tables copies of the fixture run's with the FER of b
        and c scaled, and a compare table at iteration 10 and the delivered word."""
        run = self.dir / name
        (run / "out").mkdir(parents=True, exist_ok=True)
        scale = {"a": 1.0, "b": 0.5, "c": 2.0}
        for letter, factor in scale.items():
            rows = [dict(r) for r in self.rows]
            for r in rows:
                for key in ("fer", "fer_low", "fer_high"):
                    r[key] = repr(float(r[key]) * factor)
            with open(run / "out" / f"{letter}_results_K16.csv", "w", newline="") as f:
                writer = csv.DictWriter(f, fieldnames=list(rows[0]))
                writer.writeheader()
                writer.writerows(rows)
            shutil.copy(self.dir / "results_K16.json", run / "out" / f"{letter}_results_K16.json")
        header = ["configuration", "point", "ebn0_db", "iteration", "first_file", "first_oname", "first_type",
                  "other_file", "other_oname", "other_type", "frames", "both_wrong", "only_first_wrong",
                  "only_other_wrong", "both_right", "first_fer", "other_fer", "mcnemar_p", "significant",
                  "fer_difference", "fer_difference_low", "fer_difference_high", "fer_ratio", "fer_ratio_low",
                  "fer_ratio_high", "mean_iteration_difference", "mean_iteration_difference_low",
                  "mean_iteration_difference_high", "iteration_difference_sum", "iteration_difference_squares",
                  "p_method", "difference_method", "ratio_method", "iteration_method"]
        # (configuration, point, word, frames, significant, ratio, low, high)
        figures = [
            (1, 0, "10", 200, 1, "0.62", "0.48", "0.8"),
            (1, 1, "10", 200, 0, "1.1", "0.9", "1.3"),
            (1, 2, "10", 200, 1, "inf", "1.5", "inf"),  # never wrong under the first
            (1, 3, "10", 200, 0, "0", "0", "0.37"),      # never wrong under the other
            (1, 4, "10", 200, 0, "nan", "0", "inf"),     # wrong under neither
            (2, 0, "10", 0, 0, "nan", "nan", "nan"),     # no frame
            (2, 1, "10", 200, 1, "2.5", "1.7", "3.9"),
            (1, 0, "delivered", 200, 0, "0.7", "0.5", "1.01"),
            (1, 1, "delivered", 200, 1, "1.4", "1.2", "1.7"),
            (2, 1, "delivered", 200, 1, "2.25", "1.5", "3.5"),
        ]
        files = {1: ("B.txt", "out/b_", 14), 2: ("C.txt", "out/c_", 5)}
        compare = run / "out" / "a_compare_K16.csv"
        with open(compare, "w", newline="") as f:
            writer = csv.writer(f, lineterminator="\n")
            writer.writerow(header)
            for c, point, word, frames, significant, ratio, low, high in figures:
                other_file, other_oname, other_type = files[c]
                writer.writerow([c, point, 2 * point, word, "A.txt", "out/a_", 1, other_file, other_oname, other_type,
                                 frames, 0, 0, 0, frames, "nan", "nan", "nan", significant, "nan", "nan", "nan",
                                 ratio, low, high, "nan", "nan", "nan", 0, 0,
                                 "exact_mcnemar", "newcombe_10", "tang_tang_chan", "paired_t"])
        if with_json:
            configurations = [{"index": i, "param_file": f, "oname": o, "decoding_type": t,
                               "results_csv": f"{o}results_K16.csv", "results_json": f"{o}results_K16.json"}
                              for i, (f, o, t) in enumerate([("A.txt", "out/a_", 1), *files.values()])]
            (run / "out" / "a_compare_K16.json").write_text(json.dumps({"K": 16, "configurations": configurations}))
        return run, compare

    def test_paired_run_overlays_the_configurations_with_their_fer_ratio(self):
        run, compare = self.paired_fixture("paired")
        out = self.dir / "paired.png"
        data = self.dumped("--compare", compare.relative_to(self.dir), "-o", out)
        self.assertEqual(png_size(out), (1650, 500))  # FER, BER and the ratio
        label = "type 1, fixed-point build, 2 frac. bits, LLR ±31, messages ±63"
        self.assertEqual([(c["label"], c["rate"]) for c in data["curves"]],
                         [(f"{f}: {label}, 10 iterations", rate) for f in ("A.txt", "B.txt", "C.txt")
                          for rate in ("fer", "ber")])
        # Each configuration's curve is its own table's.
        for curve, factor in zip(data["curves"][0::2], (1.0, 0.5, 2.0)):
            drawn, _ = expected_points(self.rows, LAST, "fer")
            self.assertEqual(curve["y"], [y * factor for y in drawn["y"]])
        b, c = data["ratios"]
        self.assertEqual((b["label"], b["word"], c["label"]), ("B.txt / A.txt", "10", "C.txt / A.txt"))
        self.assertEqual((b["x"], b["ratio"], b["low"], b["high"], b["significant"]),
                         ([0.0, 2.0], [0.62, 1.1], [0.48, 0.9], [0.8, 1.3], [True, False]))
        self.assertEqual((b["up_x"], b["up_from"], b["up_significant"]), ([4.0], [1.5], [True]))
        self.assertEqual((b["down_x"], b["down_from"]), ([6.0], [0.37]))
        self.assertEqual((b["unknown_x"], b["skipped_x"]), ([8.0], []))
        self.assertEqual((c["x"], c["ratio"], c["skipped_x"]), ([2.0], [2.5], [0.0]))
        note = data["footnote"]
        self.assertIn("Ratio panel: FER over that of A.txt at 10 iterations, 95 % score interval (Tang-Tang-Chan)", note)
        self.assertIn("Arrows: one bound only", note)
        self.assertIn("1 point with no frame wrong under either not drawn", note)
        self.assertIn("1 paired point with no frames not drawn", note)

    def test_paired_run_detected_without_its_json_at_the_delivered_word(self):
        run, compare = self.paired_fixture("paired_bare", with_json=False)
        # From the run's own directory, the table given as the only CSV.
        dump = self.dir / "bare.json"
        result = subprocess.run([sys.executable, str(PLOT), "out/a_compare_K16.csv", "--delivered", "--esn0",
                                 "--rates", "fer", "--label", "two bits", "--label", "three bits", "--label", "four",
                                 "--dump-data", dump], cwd=run, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(png_size(run / "out" / "a_compare_K16.png"), (1200, 500))
        data = json.loads(dump.read_text())
        self.assertEqual([c["label"] for c in data["curves"]],
                         ["two bits, 10 iterations", "two bits, delivered word", "three bits, 10 iterations",
                          "three bits, delivered word", "four, 10 iterations", "four, delivered word"])
        b, c = data["ratios"]
        esn0 = {float(r["ebn0_db"]): float(r["esn0_db"]) for r in self.rows}
        self.assertEqual(b["word"], "delivered")
        self.assertEqual((b["x"], b["ratio"], b["significant"]), ([esn0[0.0], esn0[2.0]], [0.7, 1.4], [False, True]))
        self.assertEqual((c["x"], c["ratio"]), ([esn0[2.0]], [2.25]))
        self.assertIn("at the delivered word", data["footnote"])
        self.assertNotIn("Arrows", data["footnote"])

    def test_paired_run_failures_give_a_message_and_a_status(self):
        run, compare = self.paired_fixture("paired_bad", with_json=False)
        (run / "out" / "c_results_K16.csv").unlink()
        broken = run / "out" / "x_compare_K16.csv"
        broken.write_text("configuration,point,only_first_wrong,fer_ratio\n1,0,0,1\n")
        cases = [
            (["--compare", compare], 1, "cannot find the results of C.txt (tried"),
            (["--compare", compare, "--label", "A"], 1, "--label given 1 times for the 3 configurations"),
            (["--compare", broken], 1, "not the compare table of a paired run (no column ebn0_db"),
            (["--compare", compare, "--iterations", "5"], 1, "a_compare_K16.csv: no rows for iteration count 5"),
            (["--compare", compare, self.csv], 2, "--compare takes the compare table alone"),
            (["--compare", compare, "--iterations-stats"], 2, "cannot be given with --compare"),
        ]
        for args, status, message in cases:
            with self.subTest(args=[str(a) for a in args]):
                result = self.plot(*args, "-o", run / "out.png")
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIn("vardek-plot: error:", result.stderr)
                self.assertFalse((run / "out.png").exists())

    def test_failures_give_a_message_and_a_status(self):
        bad = self.dir / "bad"
        bad.mkdir(exist_ok=True)
        (bad / "other.csv").write_text("a,b\n1,2\n")
        text = self.csv.read_text().splitlines()
        text[3] = text[3].replace(",", ",x", 1)
        (bad / "number.csv").write_text("\n".join(text) + "\n")
        (bad / "header_only.csv").write_text(text[0] + "\n")
        cases = [
            ([bad / "missing.csv"], 1, "cannot read"),
            ([bad / "other.csv"], 1, "not a vardek results table"),
            ([bad / "number.csv"], 1, "line 4: 'x"),
            ([bad / "header_only.csv"], 1, "no rows"),
            ([self.csv, "--iterations", "5,11"], 1, "no rows for iteration count 11"),
            ([self.csv, "-o", bad / "no_such_dir" / "a.png"], 1, "cannot write"),
            ([self.csv, "--no-such-option"], 2, "unrecognized arguments"),
            ([self.csv, "-o", bad / "a.jpg"], 2, "must end in .png, .svg or .pdf"),
            ([self.csv, self.csv, "--label", "A"], 2, "--label given 1 times for 2"),
            ([self.csv, "--size", "640"], 2, "WIDTHxHEIGHT"),
            ([self.csv, "--iterations", "0"], 2, "iteration counts"),
            ([], 2, "the following arguments are required"),
        ]
        for args, status, message in cases:
            with self.subTest(args=[str(a) for a in args]):
                out = bad / "out.png"
                result = self.plot(*args, *([] if "-o" in args else ["-o", out]))
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIn("vardek-plot: error:", result.stderr)
                self.assertFalse(out.exists())


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    VARDEK, TABLES = sys.argv[1], sys.argv[2]
    outcome = unittest.main(argv=sys.argv[:1] + sys.argv[3:], exit=False)
    if not outcome.result.wasSuccessful():
        sys.exit(1)
    sys.exit(0 if HAVE_MATPLOTLIB else 77)
