#!/usr/bin/env python3
"""AES-128-GCM seal/open with python3-cryptography, for the simulator's
crypto tests: crypto_check.py seal|open KEY_HEX IV_HEX TAG_LEN DATA_HEX
prints the result as hex, or exits 1 when the tag does not verify."""
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def main():
    op, key, iv, tag_len, data = sys.argv[1:6]
    key, iv, data = bytes.fromhex(key), bytes.fromhex(iv), bytes.fromhex(data)
    tag_len = int(tag_len)
    if op == "seal":
        enc = Cipher(algorithms.AES(key), modes.GCM(iv)).encryptor()
        out = enc.update(data) + enc.finalize()
        print((out + enc.tag[:tag_len]).hex())
        return 0
    body, tag = data[:-tag_len], data[-tag_len:]
    dec = Cipher(algorithms.AES(key),
                 modes.GCM(iv, tag, min_tag_length=tag_len)).decryptor()
    try:
        print((dec.update(body) + dec.finalize()).hex())
    except Exception:
        return 1
    return 0


sys.exit(main())
