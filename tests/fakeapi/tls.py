"""A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost,
made with the openssl command line at test time."""

import os
import subprocess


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
