#!/usr/bin/python3
# A FUSE file system (Debian: python3-fuse) holding one file, noc.wav, that looks like any sound
# file to stat and whose open never answers, as a network mount that hangs. Run in the
# foreground: silentfs.py MOUNTPOINT -f. The test aborts the connection when it is done.
import errno
import stat
import threading

import fuse

fuse.fuse_python_api = (0, 2)

NAME = "noc.wav"


class SilentFs(fuse.Fuse):
    def getattr(self, path):
        attributes = fuse.Stat()
        if path == "/":
            attributes.st_mode = stat.S_IFDIR | 0o755
            attributes.st_nlink = 2
        elif path == "/" + NAME:
            attributes.st_mode = stat.S_IFREG | 0o644
            attributes.st_nlink = 1
            attributes.st_size = 1 << 20
        else:
            return -errno.ENOENT
        return attributes

    def readdir(self, path, offset):
        for name in (".", "..", NAME):
            yield fuse.Direntry(name)

    def open(self, path, flags):
        # Only this request's thread waits: stat and readdir go on answering.
        threading.Event().wait()


if __name__ == "__main__":
    server = SilentFs()
    server.parse(errex=1)
    server.main()
