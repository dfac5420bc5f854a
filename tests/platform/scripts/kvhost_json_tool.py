"""A tool's session with the JSON application of a kvhost run, through the
JSON client over one loopback connection: each request text sent with its
own invoke id, each answer parsed by the json module (a failed parse or a
refused text fails the test)."""
import json
import socket
import time

from kvhost_run import fail


class Tool:
    def __init__(self, client, port):
        self.client = client
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.invoke = 0

    def ask(self, request):
        self.invoke += 1
        text = json.dumps(request, separators=(",", ":")).encode()
        result, full, answer = self.client.request(self.sock, text, invoke_id=self.invoke)
        if result != 0 or full != len(answer):
            fail("%r: result 0x%08x, %d of %d bytes" % (request, result, len(answer), full))
        try:
            return json.loads(answer.decode("utf-8"))
        except ValueError as e:
            fail("%r: the answer is not JSON (%s)" % (request, e), answer)

    def handler(self, name, oid, data, ok=True):
        a = self.ask({"requestType": name, "id": "ci", "objectId": oid, "data": data})
        if a["header"]["success"] != ok:
            fail("%s: %r" % (name, a))
        return a["body"]

    def command(self, name, oid, data):
        a = self.ask({"requestType": "mcCommand", "cmd": name, "objectId": oid, "data": data})
        if not a["header"]["success"] or not a["header"].get("invokeId"):
            fail("%s: %r" % (name, a))
        return a["header"]["invokeId"]

    def wait_final(self, oid, invoke, seconds=30):
        """Polls a command's "mcFeedback" until Done, with or without an
        error; any state but the ones on the way there fails."""
        deadline = time.time() + seconds
        body = None
        while time.time() < deadline:
            a = self.ask({"requestType": "mcFeedback", "objectId": oid, "invokeId": invoke})
            if not a["header"]["success"]:
                fail("mcFeedback %d: %r" % (invoke, a))
            body = a.get("body", {})
            if body.get("state") == "Done":
                return body
            if body.get("state") not in ("Init", "Ready", "Active", None):
                fail("command %d of 0x%08x: %r" % (invoke, oid, body))
            time.sleep(0.05)
        fail("command %d of 0x%08x: not done in %d s: %r" % (invoke, oid, seconds, body))

    def wait_done(self, oid, invoke, seconds=30):
        """As wait_final; a failed command (Done with an error id) fails."""
        body = self.wait_final(oid, invoke, seconds)
        if body.get("errorId", 0) != 0:
            fail("command %d of 0x%08x failed: %r" % (invoke, oid, body))
        return body
