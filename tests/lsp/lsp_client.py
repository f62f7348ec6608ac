"""A minimal JSON-RPC client that drives quilm-lsp through its pipes."""

import json
import queue
import subprocess
import threading

TIMEOUT = 120  # seconds; only a guard against a hung server


class Client:
    def __init__(self, server):
        self.process = subprocess.Popen([server], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.incoming = queue.Queue()
        self.next_id = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        out = self.process.stdout
        while True:
            header = b""
            while not header.endswith(b"\r\n\r\n"):
                byte = out.read(1)
                if not byte:
                    self.incoming.put(None)
                    return
                header += byte
            length = None
            for line in header.decode("ascii").split("\r\n"):
                if line.lower().startswith("content-length:"):
                    length = int(line.split(":", 1)[1])
            self.incoming.put(json.loads(out.read(length).decode("utf-8")))

    def send_raw(self, body):
        self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.process.stdin.flush()

    def send(self, message):
        self.send_raw(json.dumps(message, ensure_ascii=False).encode("utf-8"))

    def notify(self, method, params=None):
        message = {"jsonrpc": "2.0", "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)

    def request_async(self, method, params=None):
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)
        return self.next_id

    def receive(self):
        message = self.incoming.get(timeout=TIMEOUT)
        if message is None:
            raise EOFError("the server closed its output")
        return message

    def wait_for(self, predicate):
        """Receives until a message satisfies predicate; returns it and what came before."""
        before = []
        while True:
            message = self.receive()
            if predicate(message):
                return message, before
            before.append(message)

    def answer(self, request_id):
        message, _ = self.wait_for(lambda m: m.get("id") == request_id and "method" not in m)
        return message

    def request(self, method, params=None):
        return self.answer(self.request_async(method, params))

    def initialize(self):
        reply = self.request("initialize", {"processId": None, "rootUri": None, "capabilities": {}})
        self.notify("initialized", {})
        return reply

    def open(self, uri, text, version=1):
        self.notify("textDocument/didOpen",
                    {"textDocument": {"uri": uri, "languageId": "mnemocode", "version": version, "text": text}})

    def change(self, uri, text, version):
        self.notify("textDocument/didChange",
                    {"textDocument": {"uri": uri, "version": version}, "contentChanges": [{"text": text}]})

    def diagnostics(self, uri, version=None):
        message, _ = self.wait_for(
            lambda m: m.get("method") == "textDocument/publishDiagnostics" and m["params"]["uri"] == uri
            and (version is None or m["params"].get("version") == version))
        return message["params"]["diagnostics"]

    def close(self):
        if self.process.poll() is None:
            try:
                self.request("shutdown")
                self.notify("exit")
            except (EOFError, BrokenPipeError, queue.Empty):
                pass
        try:
            return self.process.wait(timeout=TIMEOUT)
        finally:
            if self.process.poll() is None:
                self.process.kill()
            self.process.stdin.close()
            self.process.stdout.close()
