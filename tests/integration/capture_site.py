"""The stand-in platform site for the capture tests: started on 127.0.0.1 with a test CA, and
driven through its control requests. Python 3 standard library only."""

import json
import ssl
import urllib.request

from harness import STAND_INS, StandIn

LIST_PATH = "/aweme/v1/web/aweme/listcollection/"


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

    def scenario(self, pages, transport="fetch", response_type=""):
        return self._request("POST", "/__control/scenario",
                             {"pages": pages, "transport": transport, "responseType": response_type})

    def captcha(self, on):
        return self._request("POST", "/__control/captcha", {"on": on})

    def log(self):
        return self._request("GET", "/__control/log")

    def list_requests(self):
        return [e for e in self.log() if e["path"].startswith(LIST_PATH)]

    def stop(self):
        self.server.stop()


def generated(start, count, has_more=True, cursor=None, kinds=None):
    g = {"from": start, "count": count, "has_more": has_more}
    if cursor is not None:
        g["cursor"] = cursor
    if kinds:
        g["kinds"] = kinds
    return {"generate": g}
