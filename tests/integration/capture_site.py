"""The stand-in platform site for the capture tests: started on 127.0.0.1 with a test CA, and
driven through its control requests. Python 3 standard library only."""

import json
import shutil
import ssl
import tempfile
import time
import urllib.request
from pathlib import Path

from harness import STAND_INS, Program, StandIn, make_certs

LIST_PATH = "/aweme/v1/web/aweme/listcollection/"
LOGIN = "douyin-login"
# A list page without has_more: a run that gets it waits for the next one.
STALL = {"json": {"status_code": 0, "aweme_list": [], "cursor": "c"}}


class PlatformSite:
    def __init__(self, certs):
        self.certs = certs
        self.server = StandIn(STAND_INS / "platform" / "server.mjs", "--cert", certs["cert"], "--key", certs["key"])
        self.origin = f"https://127.0.0.1:{self.server.port}"
        self._ssl = ssl.create_default_context(cafile=str(certs["ca"]))

    def _request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.origin + path, data=data, method=method,
                                     headers={"content-type": "application/json"})
        with urllib.request.urlopen(req, context=self._ssl, timeout=10) as r:
            return json.loads(r.read().decode())

    def complete_login(self):
        return self._request("POST", "/__control/login", {})

    def scenario(self, pages, transport="fetch", response_type="", scroll_check=False, ignore_nudges=0):
        return self._request("POST", "/__control/scenario",
                             {"pages": pages, "transport": transport, "responseType": response_type,
                              "scrollCheck": scroll_check, "ignoreNudges": ignore_nudges})

    def captcha(self, on):
        return self._request("POST", "/__control/captcha", {"on": on})

    def log(self):
        return self._request("GET", "/__control/log")

    def reset(self):
        """Forgets the log, the scenario, a pending QR confirmation and the dialog (the login
        cookies the browser holds stay valid)."""
        return self._request("POST", "/__control/reset", {})

    def list_requests(self):
        return [e for e in self.log() if e["path"].startswith(LIST_PATH)]

    def stop(self):
        self.server.stop()


class RunAtLogin:
    """The test build with the stand-in platform site as its platform origin, and a
    synchronisation run started and held at its QR stage: the login window shows the site's
    page with the bridge in it, and the site answers list pages with STALL. log_in() completes
    the login. Attributes: certs, site, app; stop() ends all of it."""

    def __init__(self, prefix="vesperly-capture-"):
        self.cert_dir = Path(tempfile.mkdtemp(prefix=prefix))
        self.site = self.app = None
        try:
            self.certs = make_certs(self.cert_dir)
            self.site = PlatformSite(self.certs)
            self.app = Program(platform_origin=self.site.origin, trust_cert=self.certs["cert"]).start()
            c = self.app.control
            self.site.scenario([STALL] * 50)
            c.invoke("main", "start_auto_sync", {})
            c.wait_for(lambda: c.call("snapshot")["stage"] == "waiting_login", what="the QR stage", timeout=60)
            c.wait_for(lambda: c.eval(LOGIN, "return document.readyState === 'complete' && "
                                             "!!window.__VESPERLY_INTERNALS__"),
                       what="the login page", timeout=60)
        except BaseException:
            self.stop()
            raise

    def log_in(self):
        """Completes the login on the site and waits until the run pages the list."""
        c = self.app.control
        self.site.complete_login()
        c.wait_for(lambda: c.call("snapshot")["stage"] == "syncing_list", what="the login", timeout=30)
        # The hook's login message can move the stage before the login wait's next check
        # (one second later), which may still ask for the favourites page: let it pass.
        time.sleep(2.5)

    def stop(self):
        if self.app is not None:
            self.app.stop()
        if self.site is not None:
            self.site.stop()
        shutil.rmtree(self.cert_dir, ignore_errors=True)


def generated(start, count, has_more=True, cursor=None, kinds=None):
    g = {"from": start, "count": count, "has_more": has_more}
    if cursor is not None:
        g["cursor"] = cursor
    if kinds:
        g["kinds"] = kinds
    return {"generate": g}
