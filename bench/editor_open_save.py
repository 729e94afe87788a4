#!/usr/bin/env python3
"""The editor through the real program under Xvfb, against its peers (run by
hand; not part of CTest; test_editor_speed.py checks the same bounds once).

On a 12-megapixel photo (4000 x 3000 JPEG), in alternated, paired rounds:
- a real Ctrl drop on Crop until the picture is drawn on the stage, against
  `vipsthumbnail -s 1600` writing the same 1600-px preview as PNG;
- Ctrl+S until the file is written for Crop, Redact (one area dragged) and
  Add background, the last two against the Crop save of the same round;
and on an 8192 x 5464 JPEG a Redact save against the Crop save of that
picture, its time and the whole process tree's peak above idle against the
decoded picture (8192 x 5464 x 3 bytes), with ImageMagick drawing the same
kind of rectangle beside it.

Everything runs once on a quiet machine and once with every core looping.
Prints each round and a table: the ratio ours / peer (minimum and median),
our whole-tree peak above idle and the peer's own peak.

    python3 bench/editor_open_save.py [--rounds 5] [--no-busy] [--bin build/corvalind]
"""

import argparse
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402
from editor_timing import EditorTimer, busy_loopers, run_peer, stop_loopers, write_photo  # noqa: E402

PHOTO = (4000, 3000)
BIG = (8192, 5464)
BOUNDS = {"open": 1.5, "redact": 1.3, "bg": 1.3, "big": 2.0}


def measure(timer, folder, photo, big, rounds, log):
    out = {"open": [], "redact": [], "bg": [], "big": [], "big_magick": []}
    thumb = os.path.join(folder, "thumb.png")
    vips = ["vipsthumbnail", "-s", "1600", photo, "-o", thumb]
    for r in range(rounds):
        order = ("ours", "peer") if r % 2 == 0 else ("peer", "ours")
        got = {}
        for side in order:
            if side == "ours":
                got["ours"] = timer.open_seconds(photo, "Crop")
                answered = timer.answered
                timer.hide()
            else:
                got["peer"] = run_peer(vips)
                os.remove(thumb)
        out["open"].append((got["ours"], got["peer"]))
        log(f"open {r}: drop to drawn {got['ours'][0]:.2f} s (preview answered at {answered:.2f} s, "
            f"+{got['ours'][1]:.0f} MiB), "
            f"vipsthumbnail {got['peer'][0]:.2f} s ({got['peer'][1]:.0f} MiB)")

    stem = os.path.splitext(photo)[0]
    saves = [("Crop", stem + " Cropped.jpg"), ("Redact", stem + " Redacted.jpg"),
             ("Add BG", stem + " With Background.png")]
    for r in range(rounds):
        got = {}
        for label, output in saves[r % 3:] + saves[:r % 3]:
            timer.opened_and_drawn(photo, label)
            if label == "Redact":
                timer.drag_on_picture()
            got[label] = timer.save_seconds(output)
        out["redact"].append((got["Redact"], got["Crop"]))
        out["bg"].append((got["Add BG"], got["Crop"]))
        log(f"save {r}: Crop {got['Crop'][0]:.2f} s (+{got['Crop'][1]:.0f} MiB), "
            f"Redact {got['Redact'][0]:.2f} s (+{got['Redact'][1]:.0f} MiB), "
            f"Add background {got['Add BG'][0]:.2f} s (+{got['Add BG'][1]:.0f} MiB)")

    big_stem = os.path.splitext(big)[0]
    magick_out = os.path.join(folder, "magick.jpg")
    box = f"rectangle {BIG[0] // 2 - 400},{BIG[1] // 2 - 250} {BIG[0] // 2 + 400},{BIG[1] // 2 + 250}"
    magick = ["convert", big, "-fill", "black", "-draw", box, "-quality", "92", magick_out]
    for r in range(max(2, rounds // 2)):
        got = {}
        for side in (("Redact", "Crop") if r % 2 == 0 else ("Crop", "Redact")):
            timer.opened_and_drawn(big, side)
            if side == "Redact":
                timer.drag_on_picture()
            got[side] = timer.save_seconds(big_stem + (" Redacted.jpg" if side == "Redact" else " Cropped.jpg"))
        peer = run_peer(magick)
        os.remove(magick_out)
        out["big"].append((got["Redact"], got["Crop"]))
        out["big_magick"].append((got["Redact"], peer))
        log(f"big {r}: Redact save {got['Redact'][0]:.2f} s (+{got['Redact'][1]:.0f} MiB), Crop save "
            f"{got['Crop'][0]:.2f} s (+{got['Crop'][1]:.0f} MiB), ImageMagick {peer[0]:.2f} s ({peer[1]:.0f} MiB)")
    return out


def summary(pairs):
    ratios = [ours[0] / peer[0] for ours, peer in pairs]
    return {"min": min(ratios), "median": statistics.median(ratios),
            "ours_peak": max(ours[1] for ours, _ in pairs), "peer_peak": max(peer[1] for _, peer in pairs),
            "ours_median_s": statistics.median(ours[0] for ours, _ in pairs),
            "peer_median_s": statistics.median(peer[0] for _, peer in pairs)}


def table(runs):
    decoded = BIG[0] * BIG[1] * 3 / 2**20
    rows = [("open: drop to drawn / vipsthumbnail -s 1600", "open", BOUNDS["open"]),
            ("Redact save / Crop save", "redact", BOUNDS["redact"]),
            ("Add background save / Crop save", "bg", BOUNDS["bg"]),
            ("8192 x 5464 Redact save / its Crop save", "big", BOUNDS["big"]),
            ("8192 x 5464 Redact save / ImageMagick", "big_magick", None)]
    lines = ["| case | machine | min | median | bound | ours s (median) | peer s (median) | ours peak MiB "
             "| peer peak MiB |", "|---|---|---|---|---|---|---|---|---|"]
    for title, key, bound in rows:
        for machine, run in runs.items():
            s = summary(run[key])
            lines.append(f"| {title} | {machine} | {s['min']:.2f} | {s['median']:.2f} | "
                         f"{bound if bound else '-'} | {s['ours_median_s']:.2f} | {s['peer_median_s']:.2f} | "
                         f"{s['ours_peak']:.0f} | {s['peer_peak']:.0f} |")
    for machine, run in runs.items():
        s = summary(run["big"])
        lines.append(f"\n{machine}: 8192 x 5464 Redact save {s['ours_median_s']:.2f} s (bound 3 s quiet), "
                     f"whole-tree peak above idle {s['ours_peak']:.0f} MiB = {s['ours_peak'] / decoded:.2f} x the "
                     f"decoded picture ({decoded:.0f} MiB; bound 4 x)")
    if len(runs) == 2:
        quiet, busy = runs["quiet"], runs["busy"]
        for key in ("open", "redact", "bg", "big"):
            q, b = summary(quiet[key])["median"], summary(busy[key])["median"]
            lines.append(f"busy / quiet median ratio, {key}: {b / q:.2f} (bound: within 0.5 to 1.5)")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--no-busy", action="store_true")
    parser.add_argument("--bin", default=harness.BIN)
    args = parser.parse_args()

    desktop = harness.Desktop()
    app = harness.App(desktop, env={"LC_ALL": "C"}, program=os.path.abspath(args.bin))
    try:
        app.start()
        folder = tempfile.mkdtemp(dir=app.home)
        photo = write_photo(os.path.join(folder, "photo.jpg"), *PHOTO)
        big = write_photo(os.path.join(folder, "big.jpg"), *BIG)
        timer = EditorTimer(desktop, app)
        timer.drop(photo, "Crop")
        timer.find_picture()
        timer.hide()
        log = lambda line: print(line, file=sys.stderr, flush=True)  # noqa: E731
        runs = {"quiet": measure(timer, folder, photo, big, args.rounds, log)}
        if not args.no_busy:
            loopers = busy_loopers()
            try:
                runs["busy"] = measure(timer, folder, photo, big, args.rounds, log)
            finally:
                stop_loopers(loopers)
        timer.close()
        print(table(runs))
    finally:
        app.stop()
        desktop.close()


if __name__ == "__main__":
    main()
