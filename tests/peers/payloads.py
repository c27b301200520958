"""Texts the notification server sends as payloads or long arguments."""

import secrets
import time

PROFILE_DEFAULTS = {
    "EmailEnabled": "1",
    "MemberIdHigh": "84736",
    "MemberIdLow": "-1434729391",
    "lang_preference": "1033",
    "country": "US",
    "PostalCode": "",
    "Gender": "",
    "Kid": "0",
    "Age": "",
    "BDayPre": "",
    "Birthday": "",
    "Wallet": "",
    "Flags": "1027",
    "sid": "507",
    "kv": "2",
}

PROFILE_ORDER = (
    "LoginTime", "EmailEnabled", "MemberIdHigh", "MemberIdLow", "lang_preference",
    "preferredEmail", "country", "PostalCode", "Gender", "Kid", "Age", "BDayPre",
    "Birthday", "Wallet", "Flags", "sid", "kv", "MSPAuth", "ClientIP", "ClientPort",
)

INBOX_URL = "/cgi-bin/HoTMaiL"
FOLDERS_URL = "/cgi-bin/folders"
POST_URL = "http://www.hotmail.example"
MD5AUTH_URL = "https://loginnet.passport.example/ppsecure/md5auth.srf?lc=1033"


def passport_challenge():
    return (
        "lc=1033,id=507,tw=40,fs=1,ru=http%3A%2F%2Fmessenger%2Emsn%2Ecom,ct=" + str(int(time.time()))
        + ",kpp=1,kv=5,ver=2.1.0173.1,tpf=" + secrets.token_hex(16)
    )


def server_challenge():
    return "".join(secrets.choice("0123456789") for _ in range(20))


def _mime(content_type, headers, body_headers=None):
    lines = ["MIME-Version: 1.0", "Content-Type: " + content_type]
    lines += ["%s: %s" % kv for kv in headers]
    text = "\r\n".join(lines) + "\r\n\r\n"
    if body_headers:
        text += "\r\n".join("%s: %s" % kv for kv in body_headers) + "\r\n\r\n"
    return text.encode("utf-8")


def profile(account, mspauth, client_ip, client_port):
    values = dict(PROFILE_DEFAULTS)
    values.update(
        LoginTime=str(int(time.time())),
        preferredEmail=account.email,
        MSPAuth=mspauth,
        ClientIP=client_ip,
        ClientPort=str(client_port),
    )
    # A value of None leaves its key out, as some servers leave out ClientIP.
    values.update({k: None if v is None else str(v) for k, v in account.profile.items()})
    keys = list(PROFILE_ORDER) + [k for k in values if k not in PROFILE_ORDER]
    return _mime("text/x-msmsgsprofile; charset=UTF-8",
                 [(k, values.get(k, "")) for k in keys if values.get(k, "") is not None])


def initial_mail(inbox_unread, folders_unread):
    return _mime("text/x-msmsgsinitialemailnotification; charset=UTF-8", [], [
        ("Inbox-Unread", inbox_unread),
        ("Folders-Unread", folders_unread),
        ("Inbox-URL", INBOX_URL),
        ("Folders-URL", FOLDERS_URL),
        ("Post-URL", POST_URL),
    ])


def new_mail(from_name, from_addr, subject, dest_folder, mail_id):
    return _mime("text/x-msmsgsemailnotification; charset=UTF-8", [], [
        ("From", from_name),
        ("Message-URL", "/cgi-bin/getmsg?msg=MSG%d.21&start=2310&len=2059&curmbox=%s"
         % (int(time.time()), dest_folder)),
        ("Post-URL", MD5AUTH_URL),
        ("Subject", subject),
        ("Dest-Folder", dest_folder),
        ("From-Addr", from_addr),
        ("id", mail_id),
    ])


def active_mail(src_folder, dest_folder, delta):
    return _mime("text/x-msmsgsactivemailnotification; charset=UTF-8", [], [
        ("Src-Folder", src_folder),
        ("Dest-Folder", dest_folder),
        ("Message-Delta", delta),
    ])


def notification_xml(email, text="Test notice"):
    return (
        '<NOTIFICATION ver="1" id="1" siteid="45705" siteurl="http://alerts.example/">'
        '<TO pid="0x00014d0f:0xaa7b9c31" name="%s"/>'
        '<MSG pri="1" id="1"><SUBSCR url="s.htm"/><ACTION url="a.htm"/>'
        '<BODY lang="1033" icon=""><TEXT>%s</TEXT></BODY></MSG></NOTIFICATION>' % (email, text)
    ).encode("utf-8")


URL_ANSWERS = {
    "INBOX": (INBOX_URL, MD5AUTH_URL, "2"),
    "FOLDERS": (FOLDERS_URL, MD5AUTH_URL, "2"),
    "COMPOSE": ("/cgi-bin/compose", MD5AUTH_URL, "2"),
    "PROFILE": ("http://members.profile.example/", MD5AUTH_URL, "2"),
    "PERSON": ("http://members.profile.example/person", MD5AUTH_URL, "2"),
}

CVR_ANSWER = "6.0.0602 6.0.0602 1.0.0000 http://download.messenger.example/setup.exe http://messenger.example"
