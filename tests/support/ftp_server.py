"""Loopback FTP server for the transfer tests and the download benchmark.

Serves HOME to one account on 127.0.0.1, binds the given port (0: a free one) and prints
"PORT <n>" on one line once it accepts connections. Options shape the faults the tests need:
a bandwidth throttle, a control connection dropped after N bytes of a download, a download that
ends cleanly but short, and extra names added to every NLST reply; and the hostile modes: SIZE
refused or answered with a made-up size, a listing that never ends, a file that never ends, and
a log of the commands received (without their arguments).
"""
import argparse
import io
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--perm", default="elr")
    parser.add_argument("--throttle", type=int, default=0, help="bytes per second sent, 0: no limit")
    parser.add_argument("--drop-after", type=int, default=-1,
                        help="close the control connection after this many bytes of a download")
    parser.add_argument("--short-after", type=int, default=-1,
                        help="end every download cleanly after this many bytes")
    parser.add_argument("--extra-name", action="append", default=[],
                        help="name appended to every NLST reply")
    parser.add_argument("--refuse-size", action="store_true", help="answer 502 to SIZE")
    parser.add_argument("--claim-size", type=int, default=-1, help="answer SIZE with this size")
    parser.add_argument("--endless-listing", action="store_true", help="NLST never ends")
    parser.add_argument("--endless-file", default="", help="this file's download never ends")
    parser.add_argument("--command-log", default="", help="append each command's name to this file")
    args = parser.parse_args()
    # The password comes on stdin so that it never shows in a process listing. The starter keeps
    # stdin open; when it goes away (even by a crash) the server ends too.
    password = sys.stdin.readline().rstrip("\n")

    def exit_with_starter():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=exit_with_starter, daemon=True).start()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, args.home, perm=args.perm)

    base_dtp = ThrottledDTPHandler if args.throttle > 0 else DTPHandler

    class DTP(base_dtp):
        def send(self, data):
            if not self.receive and args.drop_after >= 0:
                left = args.drop_after - self.tot_bytes_sent
                if left <= 0:
                    self.cmd_channel.close()
                    return 0
                data = data[:left]
            return super().send(data)

    if args.throttle > 0:
        DTP.write_limit = args.throttle

    class Endless:
        def __init__(self, name):
            self.name = name
            self.closed = False

        def read(self, size=65536):
            return b"\x5a" * min(size, 65536)

        def seek(self, *args):
            pass

        def close(self):
            self.closed = True

    class EndlessListing:
        def __init__(self):
            self.n = 0

        def more(self):
            self.n += 1
            return "".join("mgr.adx%d\r\n" % (self.n * 1000 + i) for i in range(1000)).encode()

    class ShortFS(AbstractedFS):
        def open(self, filename, mode):
            if args.endless_file and os.path.basename(filename) == args.endless_file:
                return Endless(filename)
            f = super().open(filename, mode)
            if "r" not in mode or args.short_after < 0:
                return f
            with f:
                data = f.read(args.short_after)
            short = io.BytesIO(data)
            short.name = filename
            return short

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            if args.command_log:
                with open(args.command_log, "a") as log:
                    log.write(cmd + "\n")
            return super().pre_process_command(line, cmd, arg)

        def ftp_SIZE(self, path):
            if args.refuse_size:
                self.respond("502 SIZE not implemented.")
                return None
            if args.claim_size >= 0:
                self.respond("213 %d" % args.claim_size)
                return None
            return super().ftp_SIZE(path)

        def ftp_NLST(self, path):
            if args.endless_listing:
                self.push_dtp_data(EndlessListing(), isproducer=True, cmd="NLST")
                return path
            if not args.extra_name:
                return super().ftp_NLST(path)
            try:
                listing = sorted(self.run_as_current_user(self.fs.listdir, path))
            except OSError as err:
                self.respond("550 %s." % err.strerror)
                return None
            listing += args.extra_name
            data = "".join(name + "\r\n" for name in listing)
            self.push_dtp_data(data.encode("utf8", "surrogateescape"), cmd="NLST")
            return path

    Handler.authorizer = authorizer
    Handler.dtp_handler = DTP
    Handler.abstracted_fs = ShortFS
    Handler.auth_failed_timeout = 0.05  # no need to slow down guessing on loopback
    Handler.passive_ports = None
    Handler.permit_foreign_addresses = False
    if args.drop_after >= 0 or args.short_after >= 0 or args.endless_file:
        Handler.use_sendfile = False

    server = FTPServer(("127.0.0.1", args.port), Handler)
    server.max_cons = 32
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(timeout=0.5, handle_exit=True)


if __name__ == "__main__":
    main()
