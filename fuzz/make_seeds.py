#!/usr/bin/env python3
"""Writes the small seed corpora of the fuzz targets into fuzz/corpus/."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def block(count=3, serial=b"SN-0001         "):
    b = bytearray(b" " * 128)
    b[8:10] = b"12"
    b[16:32] = b"DTT-50          "
    b[32:48] = serial
    b[80:89] = bytes([2, 6, 0x50, 0x10, 0x90, 2, 0, 2, 2])
    b[100] = 0xB5
    b[127] = count
    return bytes(b)


def reading(n):
    return b"%4d  12.345N-m    12/12/26 1345%02d" % (n, n % 60)


def image(count):
    f = bytearray(26110)
    f[0:256] = block(count).ljust(256)
    f[256:258] = b"12"
    f[258:278] = b"Peak".ljust(20)
    f[278:288] = b"N-m".ljust(10)
    f[288:298] = b"Used".ljust(10)
    f[298:304] = struct.pack("<hhh", 50, 90, 10)
    f[304:324] = b"With Sound".ljust(20)
    f[324:344] = b"No Shift".ljust(20)
    f[344:348] = struct.pack("<hh", count, -1)
    f[348:364] = b"SN-0001".ljust(16)
    f[364:380] = b"DTT-50".ljust(16)
    for n in range(1, min(count, 200) + 1):
        f[380 + 128 * n:380 + 128 * (n + 1)] = reading(n).ljust(128)
    return bytes(f)


def write(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


write("fuzz_reply", "dump", b"\x00" + b"DUMP SYS\r" + block() + b"\xa5\rOK\r")
write("fuzz_reply", "fetch_pieces", b"\x01" + b"M#007\r\xa5" + reading(7) + b"\xa5\rOK\r")
# A late reply to reading 6, noise, then reading 7's own, then junk.
write("fuzz_reply", "fetch_late", b"\x01" + b"M#006\r" + reading(6) + b"\rOK\r\xa5\x00\xff"
      + b"M#007\r" + reading(7) + b"\xa5\rOK\r\r\n")
write("fuzz_reply", "fetch_other", b"\x01" + b"M#007\r" + reading(8) + b"\rOK\r")
write("fuzz_reply", "serial", b"\x02" + b"SABC             \rOK\r")
write("fuzz_systemblock", "block", block())
write("fuzz_systemblock", "block_255", block(255))
for target in ("fuzz_torquefile", "fuzz_exportcells"):
    write(target, "three", image(3))
    write(target, "count_255", image(255))
write("fuzz_torquefile", "short", image(3)[:100])
