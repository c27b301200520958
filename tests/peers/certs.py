"""Throwaway test CA and a server certificate for localhost, made with the openssl command.

    python3 certs.py DIR    prints the CA file path (for MSNP8_CA_FILE)
"""

import os
import secrets
import subprocess
import sys

CA_FILE = "ca.pem"
CERT_FILE = "server.pem"
KEY_FILE = "server.key"


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE, timeout=60)


def ensure_certificates(directory):
    """Make the CA and server certificate in directory unless they are there; returns their paths."""
    os.makedirs(directory, mode=0o700, exist_ok=True)
    paths = {k: os.path.join(directory, f) for k, f in
             (("ca", CA_FILE), ("cert", CERT_FILE), ("key", KEY_FILE))}
    if all(os.path.exists(p) for p in paths.values()):
        return paths
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", CA_FILE,
             "-days", "3", "-subj", "/CN=MSNP8 Test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", KEY_FILE, "-out", "server.csr",
             "-subj", "/CN=localhost", cwd=directory)
    with open(os.path.join(directory, "server.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                "basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", CA_FILE, "-CAkey", "ca.key",
             "-set_serial", str(secrets.randbits(63)), "-out", CERT_FILE, "-days", "3",
             "-extfile", "server.ext", cwd=directory)
    return paths


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: certs.py DIR")
    print(ensure_certificates(sys.argv[1])["ca"])
