#!/usr/bin/env python3
"""Serves a directory on 127.0.0.1, as `python3 -m http.server --bind
127.0.0.1` does, at a free port, which it prints; stops when its standard
input closes, so that it never outlives the test that started it.

  serve.py DIR
"""

import functools
import http.server
import os
import sys
import threading


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


def main():
    handler = functools.partial(QuietHandler, directory=sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)

    def stop_at_end_of_input():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=stop_at_end_of_input, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
