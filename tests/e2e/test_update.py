"""Update check and install on the update testbed, run from a copied tree,
against a local HTTPS server whose certificate a test CA signs."""

import base64
import http.server
import io
import json
import os
import ssl
import subprocess
import sys
import tarfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import E2ETestCase, wait_for  # noqa: E402

TESTBED = os.environ.get("CORVALIND_UPDATE_TESTBED",
                         os.path.join(os.path.dirname(__file__), "..", "..", "build", "tests", "corvalind_update_testbed"))
SOURCE_DIR = os.environ.get("CORVALIND_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PLATFORM = "linux-" + os.uname().machine
MANIFEST_TEXT = "Could not fetch a valid release JSON from the remote"
PENDING_TEXT = "No update is pending. Check for updates again."
INVALID_TEXT = "invalid updater binary format"
FIRST_PIECE = 256 * 1024


def run(*cmd, cwd=None):
    subprocess.run(list(cmd), cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class UpdateServer:
    """Serves `routes` (path -> (status, headers, body)) over HTTPS; a body
    given as (first, gate, rest) waits on the gate between its two pieces."""

    def __init__(self, folder):
        ca_key, ca, key, csr, cert = (os.path.join(folder, n) for n in ("ca.key", "ca.pem", "s.key", "s.csr", "s.pem"))
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        run("openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
        run("openssl", "req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
        ext = os.path.join(folder, "ext.cnf")
        with open(ext, "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
        run("openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
            "-days", "2", "-extfile", ext)
        self.ca = ca
        self.routes = {}
        self.requests = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append(self.path)
                status, headers, body = server.routes.get(self.path, (404, {}, b"missing"))
                self.send_response(status)
                pieces = list(body) if isinstance(body, tuple) else [body]
                size = sum(len(p) for p in pieces if isinstance(p, bytes))
                self.send_header("Content-Length", str(size))
                for name, value in headers.items():
                    self.send_header(name, value)
                self.end_headers()
                for piece in pieces:
                    if isinstance(piece, bytes):
                        self.wfile.write(piece)
                        self.wfile.flush()
                    else:
                        piece.wait(30)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class UpdateTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.work = os.path.join(self.desktop.tmp, "update")
        os.makedirs(self.work)
        self.server = UpdateServer(self.work)
        self.addCleanup(self.server.close)
        for name in ("a", "b"):
            run("minisign", "-G", "-W", "-f", "-p", self.path(name + ".pub"), "-s", self.path(name + ".key"))
        # The installed tree: a copy of the testbed with its marker, alone in its folder.
        self.tree = os.path.join(self.work, "installed", "corvalind")
        self.make_tree(self.tree, "1.0.2", "old.txt")
        # The package's tree: another copy, the offered version and a file of its own.
        self.package_tree = os.path.join(self.work, "package-tree")
        self.make_tree(self.package_tree, "1.0.10", "new.txt")

    def path(self, name):
        return os.path.join(self.work, name)

    def make_tree(self, tree, version, extra):
        os.makedirs(os.path.join(tree, "resources"))
        # Without its debugging sections the program packs and downloads in a moment.
        run("objcopy", "--strip-debug", TESTBED, os.path.join(tree, "corvalind"))
        with open(os.path.join(tree, "resources", extra), "w") as f:
            f.write(version)
        with open(os.path.join(tree, "corvalind-tree.json"), "w") as f:
            json.dump({"name": "corvalind", "version": version, "platform": PLATFORM}, f)

    def sign(self, name, key="a", legacy=False):
        """The base64 `.minisig` of the work file `name`."""
        signature = self.path(name + ".minisig")
        run("minisign", "-S", *(["-l"] if legacy else []), "-s", self.path(key + ".key"), "-m", self.path(name),
            "-x", signature, "-t", "corvalind test")
        with open(signature, "rb") as f:
            return base64.b64encode(f.read()).decode()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return data

    def offer(self, url_path, signature, version="1.0.10", **extra):
        manifest = {"version": version, **extra,
                    "platforms": {PLATFORM: {"url": self.server.url(url_path), "signature": signature}}}
        self.server.routes["/latest.json"] = (200, {}, json.dumps(manifest).encode())

    def tree_state(self):
        state = {}
        for folder, _, files in os.walk(self.tree):
            for name in files:
                full = os.path.join(folder, name)
                info = os.lstat(full)
                state[os.path.relpath(full, self.tree)] = (info.st_ino, info.st_size)
        return state

    def assert_nothing_left(self, app, before):
        self.assertEqual(self.tree_state(), before)
        self.assertEqual(os.listdir(os.path.dirname(self.tree)), ["corvalind"])
        updates = os.path.join(app.data_dir, "updates")
        self.assertEqual(os.listdir(updates) if os.path.isdir(updates) else [], [])

    def updater_app(self, endpoint):
        with open(self.path("a.pub"), "rb") as f:
            pubkey = base64.b64encode(f.read()).decode()
        env = {"CORVALIND_TEST_UPDATE_ENDPOINT": endpoint, "CORVALIND_TEST_UPDATE_CA": self.server.ca,
               "CORVALIND_TEST_UPDATE_PUBKEY": pubkey, "LC_ALL": "C"}
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            env[name] = ""
        return self.app(env=env, program=os.path.join(self.tree, "corvalind"))

    def test_check_and_install(self):
        # A plain-http endpoint is refused before any request.
        insecure = self.updater_app(f"http://127.0.0.1:{self.server.port}/latest.json").start(wait_loaded=False)
        self.assertEqual(insecure.call("dashboard", "check_update"),
                         ("err", "The configured updater endpoint must use a secure protocol like `https`."))
        insecure.stop()
        self.assertEqual(self.server.requests, [])

        self.server.routes["/latest.json"] = (200, {}, json.dumps({"version": "1.0.2"}).encode())
        app = self.updater_app(self.server.url("/latest.json")).start()
        before = self.tree_state()
        self.assertEqual(app.call("dashboard", "install_update"), ("err", PENDING_TEXT))
        # The start-up check, 10 seconds after start, finds nothing.
        wait_for(lambda: self.server.requests, 20, what="the start-up check")

        self.assertEqual(app.call("dashboard", "check_update"), ("ok", None))
        self.assertEqual(app.events("cv:update"), [])

        good, good_signature = self.package(self.package_tree)
        self.offer("/good.tar.gz", good_signature)
        mark = len(app.trace())
        self.assertEqual(app.call("dashboard", "check_update"), ("ok", "1.0.10"))
        lines = app.trace()[mark:]
        available = [i for i, t in enumerate(lines) if t.get("event") == "cv:update"]
        replied = [i for i, t in enumerate(lines) if t.get("call") == "check_update"]
        self.assertEqual([lines[i]["payload"] for i in available],
                         [{"phase": "available", "version": "1.0.10", "note": None}])
        self.assertLess(available[0], replied[0])

        # Failed checks, each with its text.
        failed_checks = [
            ("not JSON", (200, {}, b"<html>down</html>"), MANIFEST_TEXT),
            ("redirect to http", (302, {"Location": f"http://127.0.0.1:{self.server.port}/latest.json"}, b""),
             MANIFEST_TEXT),
            ("no platform", (200, {}, json.dumps({"version": "1.0.10", "platforms": {"x-y": {}}}).encode()),
             f"the platform `{PLATFORM}` was not found in the response `platforms` object"),
        ]
        for name, route, text in failed_checks:
            with self.subTest(name):
                self.server.routes["/latest.json"] = route
                self.assertEqual(app.call("dashboard", "check_update"), ("err", text))

        # Failed installs: the tree stays as it was and nothing is left behind.
        tampered = bytearray(good)
        tampered[len(tampered) // 2] ^= 0xFF
        self.write("other-key.tar.gz", good)
        self.write("legacy.tar.gz", good)
        noise = self.write("not-a-package", os.urandom(5000))
        escape = self.write("escape.tar.gz", self.package(self.package_tree, extra_member="../escape")[0])
        failed_installs = [
            ("404", "/missing.tar.gz", None, good_signature, "`Download request failed with status: 404 Not Found`"),
            ("tampered", "/tampered.tar.gz", bytes(tampered), good_signature, "The signature verification failed"),
            ("other key", "/other-key.tar.gz", good, self.sign("other-key.tar.gz", key="b"),
             "The signature was created with a different key than the one provided"),
            ("legacy", "/legacy.tar.gz", good, self.sign("legacy.tar.gz", legacy=True),
             "The signature verification failed"),
            ("signed non-package", "/not-a-package", noise, self.sign("not-a-package"), INVALID_TEXT),
            ("signed ../ member", "/escape.tar.gz", escape, self.sign("escape.tar.gz"), INVALID_TEXT),
        ]
        for name, url_path, body, signature, text in failed_installs:
            with self.subTest(name):
                if body is not None:
                    self.server.routes[url_path] = (200, {}, body)
                self.offer(url_path, signature)
                self.assertEqual(app.call("dashboard", "check_update"), ("ok", "1.0.10"))
                self.assertEqual(app.call("dashboard", "install_update"), ("err", text))
                self.assert_nothing_left(app, before)
        self.assertFalse(os.path.exists(os.path.join(self.work, "installed", "escape")))

        # The good package, found by a check that a later failed check does not undo.
        gate = threading.Event()
        self.server.routes["/good.tar.gz"] = (200, {}, (good[:FIRST_PIECE], gate, good[FIRST_PIECE:]))
        self.offer("/good.tar.gz", good_signature)
        self.assertEqual(app.call("dashboard", "check_update"), ("ok", "1.0.10"))
        self.server.routes["/latest.json"] = (500, {}, b"")
        self.assertEqual(app.call("dashboard", "check_update"), ("err", MANIFEST_TEXT))

        mark = len(app.events("cv:update"))
        first = {}

        def install():
            try:
                first["answer"] = app.call("dashboard", "install_update", timeout=60)
            except (ValueError, OSError) as e:  # the connection ends with the process image
                first["ended"] = repr(e)

        installer = threading.Thread(target=install)
        installer.start()
        wait_for(lambda: app.events("cv:update")[mark:], 20, what="the first downloading event")
        self.assertEqual(app.call("dashboard", "install_update"), ("err", "An update is already being installed."))
        pid = app.proc.pid
        gate.set()
        installer.join(60)
        self.assertNotIn("answer", first)

        downloading = [e["payload"] for e in app.events("cv:update")[mark:]]
        self.assertTrue(all(e["phase"] == "downloading" and e["version"] == "1.0.10" and e["total"] == len(good)
                            for e in downloading), downloading)
        sizes = [e["bytes"] for e in downloading]
        self.assertEqual(sizes, sorted(set(sizes)))
        self.assertEqual(sizes[-1], len(good))
        self.assertLessEqual(sizes[0], FIRST_PIECE)

        # The same process, now the package's program, answers again.
        def answers():
            try:
                return app.call("dashboard", "dashboard_state", timeout=5)[0] == "ok"
            except (OSError, ValueError):
                return False

        wait_for(answers, 30, interval=0.2, what="the restarted program")
        self.assertIsNone(app.proc.poll())
        self.assertEqual(app.proc.pid, pid)
        self.assertEqual(os.stat(f"/proc/{pid}/exe").st_ino, os.stat(os.path.join(self.tree, "corvalind")).st_ino)
        self.assertEqual(sorted(self.tree_state()), ["corvalind", "corvalind-tree.json", "resources/new.txt"])
        with open(os.path.join(self.tree, "corvalind-tree.json")) as f:
            self.assertEqual(json.load(f)["version"], "1.0.10")
        wait_for(lambda: os.listdir(os.path.dirname(self.tree)) == ["corvalind"], 10, what="the old tree removed")
        self.assertEqual(os.listdir(os.path.join(app.data_dir, "updates")), [])

    def package(self, tree, extra_member=None):
        """The package that scripts/make-update-package makes of the tree, and
        its manifest entry's signature; with `extra_member` the package is
        rewritten with that member added (and the signature is stale)."""
        out = self.path("made.tar.gz")
        run(sys.executable, os.path.join(SOURCE_DIR, "scripts", "make-update-package"), tree, self.path("a.key"), out,
            "--url", "https://example.invalid/p.tar.gz", "--manifest", self.path("made.json"))
        with open(out, "rb") as f:
            data = f.read()
        with open(self.path("made.json")) as f:
            signature = json.load(f)["platforms"][PLATFORM]["signature"]
        if extra_member is None:
            return data, signature
        buffer = io.BytesIO()
        with tarfile.open(fileobj=buffer, mode="w:gz") as tar:
            with tarfile.open(out, "r:gz") as source:
                for member in source.getmembers():
                    tar.addfile(member, source.extractfile(member) if member.isfile() else None)
            member = tarfile.TarInfo(extra_member)
            member.size = 4
            tar.addfile(member, io.BytesIO(b"evil"))
        return buffer.getvalue(), None


if __name__ == "__main__":
    unittest.main()
