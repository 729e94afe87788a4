#!/usr/bin/env python3
"""The full picture into the editor page, in WebKitGTK under Xvfb (run by hand;
not part of CTest): an 8192 x 5464 JPEG asked with `editor_load_full` through
the real bridge (the file's own bytes, as a plain JPEG goes) and decoded by the page into an image (the editor's own saves
no longer fetch it: Redact and Add background are drawn by the program).
Prints each round's time and the median, with the peak memory of the program
side and of the web process (the largest of the probe's processes).

    python3 bench/editor_load_full_page.py [--rounds 3] [--probe build/corvalind_page_probe]
"""

import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

WIDTH, HEIGHT = int(os.environ.get("BENCH_WIDTH", 8192)), int(os.environ.get("BENCH_HEIGHT", 5464))

SCRIPT = r"""
const { ids } = JSON.parse(config);
const [photo] = ids;
// What the pages' invoke does with a member the program handed off: the raw
// bytes fetched once, the base64 text restored from them for the caller, and
// the bytes themselves kept for the image (as the editor's decodePicture does).
const base64Of = (bytes, blob) => bytes.toBase64 ? Promise.resolve(bytes.toBase64()) : new Promise((resolve, reject) => {
  const reader = new FileReader();
  reader.onload = () => resolve(String(reader.result).slice(String(reader.result).indexOf(',') + 1));
  reader.onerror = () => reject(reader.error);
  reader.readAsDataURL(blob);
});
const rounds = [];
for (let i = 0; i < %d; i++) {
  const asked = performance.now();
  const image = await window.__cv.invoke('editor_load_full', { id: photo });
  let blob;
  if (image.png && typeof image.png === 'object') {
    const response = await fetch('ipc://localhost/' + image.png.$ipc);
    if (!response.ok) throw new Error('the handed-off picture answered ' + response.status);
    const bytes = new Uint8Array(await response.arrayBuffer());
    blob = new Blob([bytes], { type: bytes[0] === 0xFF ? 'image/jpeg' : 'image/png' });
    image.png = await base64Of(bytes, blob);
  }
  const answered = performance.now();
  const picture = new Image();
  const decoded = new Promise((resolve, reject) => {
    picture.onload = resolve;
    picture.onerror = () => reject(new Error('the page could not decode ' + image.png.length + ' characters ' +
                                             image.png.slice(0, 16)));
  });
  if (!blob) {
    const raw = atob(image.png);
    const bytes = new Uint8Array(raw.length);
    for (let k = 0; k < raw.length; k++) bytes[k] = raw.charCodeAt(k);
    blob = new Blob([bytes], { type: image.png.startsWith('/9j/') ? 'image/jpeg' : 'image/png' });
  }
  picture.src = URL.createObjectURL(blob);
  await decoded;
  rounds.push({ answer_ms: answered - asked, decoded_ms: performance.now() - asked,
                size: [picture.naturalWidth, picture.naturalHeight], chars: image.png.length });
}
return { rounds };
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--probe", default=os.path.join(os.path.dirname(harness.BIN), "corvalind_page_probe"))
    args = parser.parse_args()

    desktop = harness.Desktop()
    try:
        folder = tempfile.mkdtemp(dir=desktop.tmp)
        photo = os.path.join(folder, "photo.jpg")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", f"testsrc=size={WIDTH}x{HEIGHT}",
                        "-vf", "noise=alls=10:allf=t", "-frames:v", "1", "-q:v", "3", "-y", photo], check=True)
        script = os.path.join(folder, "load_full.js")
        with open(script, "w", encoding="utf-8") as f:
            f.write(SCRIPT % args.rounds)
        env = dict(desktop.env, CORVALIND_DATA_DIR=os.path.join(folder, "data"), LC_ALL="C")
        probe = subprocess.run([args.probe, "--editor", script, photo], env=env, capture_output=True, text=True,
                               timeout=600)
        if probe.returncode != 0:
            sys.exit(probe.stderr + probe.stdout)
        page = json.loads(probe.stdout.strip().splitlines()[-1])["editor"]
        if "rounds" not in page:
            sys.exit(f"the page answered {page}")
        peak_mib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    finally:
        desktop.close()

    print(f"editor_load_full of {WIDTH} x {HEIGHT} JPEG into the page, {args.rounds} rounds "
          f"(load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores)")
    for r in page["rounds"]:
        print(f"  answer {r['answer_ms']:.0f} ms, decoded in the page {r['decoded_ms']:.0f} ms, "
              f"{r['size'][0]} x {r['size'][1]}, {r['chars'] / 1e6:.1f} M characters")
    print(f"median to decoded: {statistics.median(r['decoded_ms'] for r in page['rounds']):.0f} ms; "
          f"peak memory of the largest process: {peak_mib:.0f} MiB")


if __name__ == "__main__":
    main()
