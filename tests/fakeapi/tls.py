"""A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost,
made with the openssl command line at test time."""

import fcntl
import os
import shutil
import subprocess
import tempfile
import time


def _openssl(args, cwd):
    subprocess.run(["openssl"] + args, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def make_ca(directory, name="ca", subject="/CN=vyr fake API test CA"):
    """Writes NAME.pem and NAME.key (a self-signed CA) into directory; returns the .pem path."""
    os.makedirs(directory, exist_ok=True)
    _openssl(["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
              "-nodes", "-keyout", name + ".key", "-out", name + ".pem", "-days", "2",
              "-subj", subject,
              "-addext", "basicConstraints=critical,CA:TRUE",
              "-addext", "keyUsage=critical,keyCertSign,cRLSign"], directory)
    return os.path.join(directory, name + ".pem")


def make_server_cert(directory, ca="ca"):
    """Writes server.pem and server.key, signed by the CA NAME in directory; returns both paths."""
    with open(os.path.join(directory, "server.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    _openssl(["req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"], directory)
    _openssl(["x509", "-req", "-in", "server.csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
              "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"],
             directory)
    return os.path.join(directory, "server.pem"), os.path.join(directory, "server.key")


def make_pki(directory):
    """A CA, a server certificate it signed, and a second CA that signed nothing.

    Returns a dict with the paths ca_file, cert_file, key_file and untrusted_ca_file."""
    ca = make_ca(directory)
    cert, key = make_server_cert(directory)
    other = make_ca(directory, "untrusted-ca", "/CN=vyr fake API untrusted CA")
    return {"ca_file": ca, "cert_file": cert, "key_file": key, "untrusted_ca_file": other}


def shared_pki(base):
    """make_pki's files, made once a day below base and shared by every fake that asks for
    them, in this process or another: the openssl runs take most of an HTTPS fake's start.

    A set serves only the day it was made on (its certificates are valid for two), in a folder
    that is complete before it gets its name, so a reader never sees one half made."""
    os.makedirs(base, exist_ok=True)
    day = str(int(time.time() // 86400))
    where = os.path.join(base, day)
    names = {"ca_file": "ca.pem", "cert_file": "server.pem", "key_file": "server.key",
             "untrusted_ca_file": "untrusted-ca.pem"}
    with open(os.path.join(base, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.isdir(where):
            tmp = tempfile.mkdtemp(prefix=".new-", dir=base)
            make_pki(tmp)
            os.rename(tmp, where)
            for old in os.listdir(base):
                if old not in (day, str(int(day) - 1), ".lock") and not old.startswith(".new-"):
                    shutil.rmtree(os.path.join(base, old), ignore_errors=True)
    return {key: os.path.join(where, name) for key, name in names.items()}
