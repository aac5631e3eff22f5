#!/usr/bin/env python3
"""A front for newsdesk in the typing test.

It listens where the client looks for the service and answers the channels' news lists
with a page holding one text field; the page reports the field's text back to it. Every
other request (the SOAP calls, the quotes page) goes on to newsdesk.

usage: input_front.py LISTEN_PORT NEWSDESK_PORT LOG

LOG gets one JSON object a line:
  {"what": "page", "query": ...}            a news list was served
  {"what": "ready", "page": ...}            the page finished loading in the client
  {"what": "focus", "page": ...}            its field took the keyboard focus
  {"what": "typed", "page": ..., "event": ..., "value": ...}  the field's text
Prints "front listening on 127.0.0.1:PORT" once it accepts connections.
"""
import http.client
import http.server
import json
import sys
import threading
import urllib.parse

PAGE = """<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><link rel="icon" href="data:,">
<title>输入</title>
<style>
body { margin: 0; }
#box { position: fixed; left: 0; top: 0; width: 100%; height: 100%; box-sizing: border-box;
       font: 28px "Noto Sans CJK SC", sans-serif; }
</style></head><body>
<input id="box" type="text" autocomplete="off">
<script>
var box = document.getElementById('box');
var page = location.pathname + location.search;
function report(path, fields) {
  fields.page = page;
  fetch(path + '?' + new URLSearchParams(fields), {cache: 'no-store'}).catch(function () {});
}
box.addEventListener('input', function (e) {
  if (!e.isComposing) report('/typed', {event: 'input', value: box.value});
});
box.addEventListener('compositionend', function () {
  report('/typed', {event: 'compositionend', value: box.value});
});
box.addEventListener('focus', function () { report('/focus', {}); });
window.addEventListener('load', function () { report('/ready', {}); });
</script>
</body></html>
""".encode()

# Headers that belong to one connection, not to the request or the reply.
HOP_BY_HOP = {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "te",
              "trailer", "upgrade", "host", "content-length"}


class Front(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    upstream_port = 0
    log_file = None
    log_lock = threading.Lock()

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def record(self, entry):
        with self.log_lock:
            self.log_file.write(json.dumps(entry, ensure_ascii=False) + "\n")
            self.log_file.flush()

    def reply(self, status, body=b"", content_type="text/plain; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        fields = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        if url.path == "/user/NewsList.aspx" and self.command in ("GET", "HEAD"):
            self.record({"what": "page", "query": url.query})
            self.reply(200, PAGE, "text/html; charset=utf-8")
        elif url.path == "/typed":
            self.record({"what": "typed", "page": fields.get("page", ""),
                         "event": fields.get("event", ""), "value": fields.get("value", "")})
            self.reply(204)
        elif url.path in ("/ready", "/focus"):
            self.record({"what": url.path[1:], "page": fields.get("page", "")})
            self.reply(204)
        else:
            self.forward()

    def forward(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else None
        headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_BY_HOP}
        upstream = http.client.HTTPConnection("127.0.0.1", self.upstream_port, timeout=120)
        try:
            upstream.request(self.command, self.path, body=body, headers=headers)
            answer = upstream.getresponse()
            data = answer.read()
        except OSError as error:
            self.reply(502, f"newsdesk: {error}".encode())
            return
        finally:
            upstream.close()
        self.send_response(answer.status, answer.reason)
        for name, value in answer.getheaders():
            if name.lower() not in HOP_BY_HOP:
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = handle_any


def main():
    listen_port, upstream_port, log_path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    Front.upstream_port = upstream_port
    Front.log_file = open(log_path, "a", encoding="utf-8")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", listen_port), Front)
    server.daemon_threads = True
    print(f"front listening on 127.0.0.1:{server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
