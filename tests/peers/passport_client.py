"""The client side of the Passport exchange: the nexus names the login server, which answers an
Authorization header with a ticket."""

import http.client
import ssl
import urllib.parse

TIMEOUT = 5.0


def https_get(port, ca_file, path, authorization=None, host="localhost", timeout=TIMEOUT):
    """One GET over TLS, trusting ca_file; returns (status, headers as a dict of lists)."""
    context = ssl.create_default_context(cafile=ca_file)
    conn = http.client.HTTPSConnection(host, port, context=context, timeout=timeout)
    try:
        conn.request("GET", path, headers={"Authorization": authorization} if authorization else {})
        response = conn.getresponse()
        headers = {}
        for name, value in response.getheaders():
            headers.setdefault(name, []).append(value)
        return response.status, headers
    finally:
        conn.close()


def authorization(email, password, challenge):
    return ("Passport1.4 OrgVerb=GET,OrgURL=http%3A%2F%2Fmessenger%2Emsn%2Ecom,sign-in="
            + email.replace("@", "%40", 1) + ",pwd=" + password + "," + challenge)


def _split_url(url):
    """'[https://]host[:port]/path' -> (host, port, path)."""
    parts = urllib.parse.urlsplit(url if "://" in url else "https://" + url)
    return parts.hostname, parts.port or 443, parts.path + ("?" + parts.query if parts.query else "")


def passport_ticket(port, ca_file, email, password, challenge, host="localhost"):
    """Asks the nexus at host:port for the login server, then logs in there, following its
    redirects; returns the from-PP ticket, or None when the login fails."""
    status, headers = https_get(port, ca_file, "/rdr/pprdr.asp", host=host)
    urls = (headers.get("PassportURLs") or headers.get("Passporturls"))[0]
    login = _split_url(urls.split("DALogin=")[1].split(",")[0])
    auth = authorization(email, password, challenge)
    while True:
        status, headers = https_get(login[1], ca_file, login[2], auth, host=login[0])
        if status != 302:
            break
        login = _split_url(headers["Location"][0])
    info = headers.get("Authentication-Info", [""])[0]
    if "da-status=success" not in info:
        return None
    return info.split("from-PP='")[1].split("'")[0]
