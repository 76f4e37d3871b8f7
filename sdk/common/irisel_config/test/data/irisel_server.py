"""The configuration server for https_fake.py --script.

Answers requests whose path ends in "/getdatas". The state directory holds
irisel.json, written by the test:
  {"key": "PEM file of the server's P-256 private key",
   "value": "configuration text", "etag": "...", "last_modified": "...",
   "modes": {"/a/getdatas": MODE, ...}, "mode": MODE}
The key is SHA-384 of the ECDH secret with the client's key from
"X-Cloud-Client-Public-Key": bytes 0-31 the AES-256-GCM key, 32-43 the nonce.
MODE: "ok" (gzip when the client accepts it), "plain", "GZIP" (encoding
named in upper case), "br" (an unknown encoding), "304", "500", "badtag",
"ret3", "short" (16 bytes), "noitems", "emptyvalue", "array" (not an
object), "big" (a gzip stream that inflates past 10 MiB), "badgzip".
"""
import base64
import gzip
import hashlib
import json
import os

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def envelope(value, ret_code=0, items=True):
    feature = json.dumps({"Value": value})
    body = {"ret_code": ret_code}
    body["items"] = [{"featureFlags": {"FeatureData": feature}}] if items else []
    return json.dumps(body).encode()


def handle(handler, body, state):
    if not handler.path.endswith("/getdatas"):
        return False
    with open(os.path.join(state, "irisel.json")) as f:
        conf = json.load(f)
    mode = conf.get("modes", {}).get(handler.path, conf.get("mode", "ok"))
    if mode == "304":
        handler.answer(304, b"")
        return True
    if mode == "500":
        handler.answer(500, b"failed")
        return True
    if mode == "short":
        handler.answer(200, b"x" * 16)
        return True
    with open(conf["key"], "rb") as f:
        key = serialization.load_pem_private_key(f.read(), None)
    client = serialization.load_der_public_key(base64.b64decode(
        handler.headers["X-Cloud-Client-Public-Key"]))
    digest = hashlib.sha384(key.exchange(ec.ECDH(), client)).digest()
    aes_key, nonce = digest[:32], digest[32:44]
    value = conf.get("value", "{}")
    headers = []
    if conf.get("etag"):
        headers.append(("ETag", conf["etag"]))
    if conf.get("last_modified"):
        headers.append(("Last-Modified", conf["last_modified"]))
    plain = envelope(value)
    if mode == "ret3":
        plain = envelope(value, ret_code=3)
    elif mode == "noitems":
        plain = envelope(value, items=False)
    elif mode == "emptyvalue":
        plain = envelope("")
    elif mode == "array":
        plain = b"[1]"
    accepts = handler.headers.get("X-Cloud-Accept-Encoding") == "gzip"
    if mode in ("ok", "GZIP") and accepts:
        plain = gzip.compress(plain)
        headers.append(("X-Cloud-Content-Encoding",
                        "GZIP" if mode == "GZIP" else "gzip"))
    elif mode == "br":
        headers.append(("X-Cloud-Content-Encoding", "br"))
    elif mode == "big":
        plain = gzip.compress(b" " * (10 * 1024 * 1024 + 1))
        headers.append(("X-Cloud-Content-Encoding", "gzip"))
    elif mode == "badgzip":
        plain = b"\x1f\x8b\x09\x00" + b"\x00" * 12  # an unknown method
        headers.append(("X-Cloud-Content-Encoding", "gzip"))
    sealed = AESGCM(aes_key).encrypt(nonce, plain, None)
    if mode == "badtag":
        sealed = sealed[:-1] + bytes([sealed[-1] ^ 1])
    handler.answer(200, sealed, headers)
    return True
