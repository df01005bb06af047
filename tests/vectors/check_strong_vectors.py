#!/usr/bin/env python3
"""Reads the strong kind's examples with a second implementation written from docs/format.md.

Nothing here is libsodium, which Quillet uses: Argon2id comes from the reference implementation
(argon2-cffi), BLAKE2b from Python's own hashlib, and AES-256-GCM from OpenSSL (the cryptography
package). For every example in strong-vectors.txt this parses the header, derives the keys, checks
the header tag, opens every chunk under the nonce of its place, and compares the result with the
example's source. It also checks that a changed byte in the body is caught. Exits non-zero on any
difference.

Usage: check_strong_vectors.py [folder]      (default: the folder of this script)
"""

import hashlib
import hmac
import os
import struct
import sys

from argon2.low_level import Type, hash_secret_raw
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HEADER_SIZE = 84
TAGGED = 68
CHUNK = 65536
OVERHEAD = 16
FILE_KEY_LABEL = b"quillet strong file keys v1"


def argon2id(password, salt, passes, memory_kib):
    return hash_secret_raw(password, salt, time_cost=passes, memory_cost=memory_kib, parallelism=1, hash_len=32,
                           type=Type.ID, version=19)


def nonce(index, last):
    return index.to_bytes(11, "big") + (b"\x01" if last else b"\x00")


class Damaged(Exception):
    pass


def source_of(description):
    if description.startswith("hex:"):
        return bytes.fromhex(description[4:])
    if description.startswith("text:"):
        return description[5:].encode()
    n = int(description[len("pattern:"):])
    return bytes((31 * i + 7) % 256 for i in range(n))


def read_strong(data, key_bytes, serial):
    """Returns the restored bytes, or raises Damaged / ValueError (wrong key)."""
    if len(data) < HEADER_SIZE:
        raise Damaged("header cut short")
    flags = data[0]
    if flags & ~0x80 or data[1:8] != b"QUILLET" or data[8] != 1 or data[9] != 0:
        raise Damaged("not a strong header of version 1")
    bound = flags == 0x80
    skip, passes, memory_kib = struct.unpack_from("<HII", data, 10)
    run_salt, file_salt, tag = data[20:36], data[36:68], data[68:84]

    password = key_bytes + (struct.pack("<I", serial) if bound else b"")
    run_key = argon2id(password, run_salt, passes, memory_kib)
    both = hashlib.blake2b(FILE_KEY_LABEL + file_salt, digest_size=64, key=run_key).digest()
    body_key, header_key = both[:32], both[32:]
    expected = hashlib.blake2b(data[:TAGGED], digest_size=16, key=header_key).digest()
    if not hmac.compare_digest(expected, tag):
        raise ValueError("wrong key")

    prefix = data[HEADER_SIZE:HEADER_SIZE + skip]
    if len(prefix) < skip:
        raise Damaged("prefix cut short")
    aes = AESGCM(body_key)
    out = bytearray(prefix)
    at = HEADER_SIZE + skip
    index = 0
    while True:
        sealed = data[at:at + CHUNK + OVERHEAD]
        at += len(sealed)
        last = len(sealed) < CHUNK + OVERHEAD
        if len(sealed) < OVERHEAD:
            raise Damaged("body ends without its last chunk")
        try:
            out += aes.decrypt(nonce(index, last), sealed, prefix if index == 0 else b"")
        except InvalidTag:
            raise Damaged(f"chunk {index} fails authentication")
        index += 1
        if last:
            return bytes(out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    failures = 0
    count = 0
    with open(os.path.join(folder, "strong-vectors.txt"), encoding="utf-8") as manifest:
        for line in manifest:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, _seed, key, serial, bound, skip, source = line.split(" ", 6)
            with open(os.path.join(folder, name + ".bin"), "rb") as f:
                data = f.read()
            count += 1
            key_bytes, serial = bytes.fromhex(key), int(serial, 16)
            try:
                restored = read_strong(data, key_bytes, serial)
            except (Damaged, ValueError) as error:
                print(f"{name}: {error}")
                failures += 1
                continue
            if restored != source_of(source) or data[0] != (0x80 if bound == "1" else 0) or \
                    struct.unpack_from("<H", data, 10)[0] != int(skip):
                print(f"{name}: restored bytes or header fields differ from the manifest")
                failures += 1
                continue
            altered = bytearray(data)
            altered[-1] ^= 1
            try:
                read_strong(bytes(altered), key_bytes, serial)
                print(f"{name}: a changed last byte went unnoticed")
                failures += 1
            except Damaged:
                pass
    if count == 0:
        print("no examples found")
        return 1
    print(f"{count} examples read with the reference Argon2, hashlib's BLAKE2b and OpenSSL's AES-256-GCM: "
          f"{'all match' if failures == 0 else f'{failures} failed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
