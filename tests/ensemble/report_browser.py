#!/usr/bin/python3
"""Opens a static page in a real headless Chromium and says whether it loads
cleanly: no console error, no uncaught exception, no failed or non-local
request, and every image loaded. Writes a screenshot of the whole page, and of it in parts
(SCREENSHOT.part1.png, ...) small enough to look at.

    report_browser.py PAGE.html SCREENSHOT.png

Exit status: 0 clean, 1 not clean (each fault on standard error), 77 when no
Chromium is installed (skipped). Talks to the browser over its DevTools pipe
(--remote-debugging-pipe: file descriptors 3 and 4, NUL-terminated JSON),
with the standard library only.
"""

import base64
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77


class Browser:
    def __init__(self, program, profile, log):
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()
        args = [program, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile, "--remote-debugging-pipe", "--window-size=1400,1000",
                "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # the sandbox refuses to run as root
        # The child's descriptors 3 and 4 are the pipe's ends, as Chromium expects.
        def wire():
            # Out of the way first, so that neither end sits on 3 or 4 already.
            high_r = fcntl.fcntl(to_child_r, fcntl.F_DUPFD, 10)
            high_w = fcntl.fcntl(from_child_w, fcntl.F_DUPFD, 10)
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=log, pass_fds=(), preexec_fn=wire,
                                        close_fds=False)
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_child, json.dumps(message).encode() + b"\0")
        return self.next_id

    def receive(self, deadline):
        while b"\0" not in self.buffer:
            if time.monotonic() > deadline:
                raise TimeoutError("the browser did not answer in time")
            chunk = os.read(self.from_child, 1 << 20)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(text)

    def call(self, method, params=None, session=None, timeout=30):
        wanted = self.send(method, params, session)
        deadline = time.monotonic() + timeout
        while True:
            message = self.receive(deadline)
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError(method + ": " + json.dumps(message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def wait_for(self, method, timeout=30):
        for i, event in enumerate(self.events):
            if event.get("method") == method:
                return self.events.pop(i)
        deadline = time.monotonic() + timeout
        while True:
            message = self.receive(deadline)
            if message.get("method") == method:
                return message
            self.events.append(message)

    def close(self):
        try:
            self.send("Browser.close")
            self.process.wait(timeout=10)
        except Exception:
            self.process.kill()
            self.process.wait()


def faults_of(events):
    faults = []
    for e in events:
        method, params = e.get("method"), e.get("params", {})
        if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            faults.append("console error: " + " ".join(str(a.get("value", a.get("description", ""))) for a in params.get("args", [])))
        elif method == "Runtime.exceptionThrown":
            faults.append("uncaught exception: " + params.get("exceptionDetails", {}).get("text", ""))
        elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
            entry = params["entry"]
            faults.append("console error: " + entry.get("text", "") + " " + entry.get("url", ""))
        elif method == "Network.loadingFailed":
            faults.append("request failed: " + params.get("errorText", ""))
        elif method == "Network.requestWillBeSent":
            url = params.get("request", {}).get("url", "")
            if not url.startswith(("file:", "data:", "about:")):
                faults.append("the page fetches from outside the file system: " + url)
    return faults


def main():
    if len(sys.argv) != 3:
        print("usage: report_browser.py PAGE.html SCREENSHOT.png", file=sys.stderr)
        return 2
    page, screenshot = os.path.abspath(sys.argv[1]), sys.argv[2]
    program = shutil.which("chromium") or shutil.which("chromium-browser")
    if not program:
        print("skipped: no chromium on the PATH (scripts/setup.sh installs Debian's chromium)")
        return SKIPPED
    profile = tempfile.mkdtemp(prefix="report-browser-")
    log = open(os.path.join(profile, "chromium.log"), "w")
    browser = Browser(program, profile, log)
    try:
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            browser.call(domain + ".enable", session=session)
        browser.call("Page.navigate", {"url": "file://" + page}, session=session)
        browser.wait_for("Page.loadEventFired")
        images = browser.call("Runtime.evaluate", {
            "expression": "JSON.stringify(Array.from(document.images).map(i => [i.getAttribute('src'), i.complete, i.naturalWidth]))",
            "returnByValue": True}, session=session)["result"]["value"]
        images = json.loads(images)
        metrics = browser.call("Page.getLayoutMetrics", session=session)["cssContentSize"]
        shot = browser.call("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": metrics["width"], "height": metrics["height"], "scale": 1}},
            session=session, timeout=60)
        with open(screenshot, "wb") as out:
            out.write(base64.b64decode(shot["data"]))
        # And the page in parts of a screen's height, to be looked at one by one.
        stem = os.path.splitext(screenshot)[0]
        for k in range(int(metrics["height"] // 1600) + 1):
            part = browser.call("Page.captureScreenshot", {
                "format": "png", "captureBeyondViewport": True,
                "clip": {"x": 0, "y": k * 1600, "width": metrics["width"],
                         "height": min(1600, metrics["height"] - k * 1600), "scale": 1}}, session=session, timeout=60)
            with open("%s.part%d.png" % (stem, k + 1), "wb") as out:
                out.write(base64.b64decode(part["data"]))
        # Events that came with the last answers count too.
        browser.call("Runtime.evaluate", {"expression": "1"}, session=session)
        faults = faults_of(browser.events)
    except (RuntimeError, TimeoutError, OSError) as failure:
        log.close()
        with open(os.path.join(profile, "chromium.log")) as told:
            sys.stderr.write(told.read()[-3000:])
        print("the browser failed: %s" % failure, file=sys.stderr)
        return 1
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)
    broken = [src for src, complete, width in images if not complete or width == 0]
    faults += ["the image " + src + " did not load" for src in broken]
    if not images:
        faults.append("the page shows no image")
    for fault in faults:
        print(fault, file=sys.stderr)
    print("%s: %d images, %d loaded; %d faults; screenshot %s" % (page, len(images), len(images) - len(broken),
                                                                   len(faults), screenshot))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
