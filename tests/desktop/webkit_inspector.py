"""Evaluates JavaScript in the real program's page through WebKit's own remote inspector.

WebKitGTK serves its inspector over HTTP and a WebSocket when the environment names an
address in WEBKIT_INSPECTOR_HTTP_SERVER and the view allows developer extras (debug
builds do), so the program carries nothing for the tests. The target list at "/" links
each inspectable page as "/socket/CONNECTION/TARGET/WebPage"; on that socket the inspector
announces the page's own target (Target.targetCreated), and each protocol message for the
page travels wrapped in Target.sendMessageToTarget and comes back in
Target.dispatchMessageFromTarget.

Only what the tests need of RFC 6455: text frames, masked from the client, and the control
frames the server may send.
"""

import base64
import json
import os
import re
import socket
import struct
import time
import urllib.request

from harness import wait_until


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebSocket:
    def __init__(self, host, port, path, timeout=10.0):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\n"
                           "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                           f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                          .encode())
        head = b""
        while b"\r\n\r\n" not in head:
            piece = self.sock.recv(4096)
            if not piece:
                raise ConnectionError("the inspector closed the connection during the handshake")
            head += piece
        head, self.pending = head.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise ConnectionError(f"the inspector refused the WebSocket: {head[:200]!r}")

    def close(self):
        self.sock.close()

    def _read(self, count):
        while len(self.pending) < count:
            piece = self.sock.recv(65536)
            if not piece:
                raise ConnectionError("the inspector closed the connection")
            self.pending += piece
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def _send_frame(self, opcode, payload):
        header = bytes([0x80 | opcode])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        elif len(payload) < 1 << 16:
            header += bytes([0x80 | 126]) + struct.pack("!H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack("!Q", len(payload))
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def send_text(self, text):
        self._send_frame(0x1, text.encode())

    def receive_text(self):
        message = b""
        while True:
            first, second = self._read(2)
            opcode, length = first & 0x0F, second & 0x7F
            if length == 126:
                (length,) = struct.unpack("!H", self._read(2))
            elif length == 127:
                (length,) = struct.unpack("!Q", self._read(8))
            mask = self._read(4) if second & 0x80 else None
            payload = self._read(length)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            if opcode == 0x8:
                raise ConnectionError("the inspector closed the WebSocket")
            if opcode == 0x9:
                self._send_frame(0xA, payload)
                continue
            if opcode in (0x1, 0x0):
                message += payload
                if first & 0x80:
                    return message.decode()


class PageInspector:
    """The program's page, found on the inspector at `port` once it has loaded."""

    def __init__(self, port, url_prefix="charvex://app/", timeout=30.0):
        def socket_path():
            listing = urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=5).read()
            rows = re.findall(r"targeturl\">([^<]*)<.*?(/socket/\d+/\d+/WebPage)",
                              listing.decode(errors="replace"), re.S)
            return next((path for url, path in rows if url.startswith(url_prefix)), None)

        def listed():
            try:
                return socket_path()
            except OSError:
                return None

        path = wait_until(listed, timeout=timeout, interval=0.2,
                          what="the page on WebKit's remote inspector (a debug build)")
        self.ws = WebSocket("127.0.0.1", port, path)
        self.target = None
        self.next_id = 0
        self.replies = {}
        deadline = time.monotonic() + timeout
        while self.target is None:
            if time.monotonic() > deadline:
                raise TimeoutError("the inspector announced no page target")
            self._dispatch(json.loads(self.ws.receive_text()))

    def close(self):
        self.ws.close()

    def _dispatch(self, message):
        method = message.get("method")
        if method == "Target.targetCreated":
            info = message["params"]["targetInfo"]
            if info.get("type") == "page":
                self.target = info["targetId"]
        elif method == "Target.dispatchMessageFromTarget":
            inner = json.loads(message["params"]["message"])
            if "id" in inner:
                self.replies[inner["id"]] = inner

    def call(self, method, **params):
        """Sends one protocol command to the page and returns its result."""
        self.next_id += 1
        call_id = self.next_id
        inner = json.dumps({"id": call_id, "method": method, "params": params})
        self.ws.send_text(json.dumps({"id": call_id, "method": "Target.sendMessageToTarget",
                                      "params": {"targetId": self.target, "message": inner}}))
        while call_id not in self.replies:
            self._dispatch(json.loads(self.ws.receive_text()))
        reply = self.replies.pop(call_id)
        if "error" in reply:
            raise RuntimeError(f"{method}: {reply['error']}")
        return reply["result"]

    def evaluate(self, expression):
        """The JSON value of `expression` in the page, awaited when it is a promise. A thrown
        error or a rejected promise raises."""
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=False)
        if result.get("wasThrown"):
            raise RuntimeError(f"{expression} threw: {result['result']}")
        value = result["result"]
        if value.get("subtype") == "promise" or value.get("className") == "Promise":
            result = self.call("Runtime.awaitPromise", promiseObjectId=value["objectId"],
                               returnByValue=True)
            if result.get("wasThrown"):
                raise RuntimeError(f"{expression} rejected: {result['result']}")
            return result["result"].get("value")
        if "objectId" in value:
            result = self.call("Runtime.callFunctionOn", objectId=value["objectId"],
                               functionDeclaration="function() { return this; }",
                               returnByValue=True)
            return result["result"].get("value")
        return value.get("value")
