#!/usr/bin/env python3
"""Fake LAN peers for the black-box checks; they run in the peer namespace only.

One program, one mode per peer. Every mode appends what it receives to a request log, one JSON
object per line, so a check can compare requests byte for byte.

  fake_peer.py mdns  --log FILE --address A --instance NAME --service TYPE --port N --host H
      mDNS responder on 224.0.0.251:5353: answers PTR queries for TYPE (and the meta query)
      with PTR, SRV, TXT and A records (TTL 120); SIGUSR1 sends goodbyes (TTL 0) and stops
      answering. Each query is logged as {"peer": ..., "questions": [[name, type], ...]}.

  fake_peer.py ssdp  --log FILE --address A --location URL --usn USN [--max-age N] [--count N]
      SSDP device: listens on 239.255.255.250:1900 and logs every datagram it hears
      ({"peer": ..., "datagram": text}); each SIGUSR1 multicasts COUNT identical
      "ssdp:alive" NOTIFYs for USN at LOCATION with max-age N.

  fake_peer.py wsd   --log FILE --address A
      WS-Discovery responder: listens on 239.255.255.250:3702, logs every datagram
      ({"peer": ..., "datagram": text}) and answers each Probe with a ProbeMatches for the
      camera urn:uuid:peer-cam at http://A/onvif/device_service.

  fake_peer.py http  --log FILE --port N [--answers FILE] [--tls CERT KEY]
      HTTP/1.x server. FILE maps a path to {"status": n, "headers": {...}, "body": "..."} (JSON),
      or to {"file": PATH, ...} to answer the bytes of a file (a release package, say); it is
      read again for every request, so a check can change the answers while the peer runs.
      Unknown paths answer 404. Each request is logged as {"peer": ..., "request": raw text}.
      With --device, the answers come from a small device instead of FILE, A being its address:
        renderer  media renderer at /desc.xml (UDN uuid:peer-renderer, tracks "one" and "two"),
                  AVTransport and RenderingControl over SOAP; starts PLAYING track one at
                  volume 42; names its current transport actions in capitals, as real ones
                  do ("PAUSE,STOP,SEEK" while playing). --hold ACTION keeps that SOAP action
                  unanswered until SIGUSR1.
        camera    ONVIF device and media services; the stream is rtsp://A:554/live.
        printer   IPP Get-Printer-Attributes: idle, queue page http://A:631/printers/peer;
                  like a real printer it keeps the connection open after its answer (until
                  the client closes it) despite "Connection: close".

  fake_peer.py probe --log FILE [--address A]
      A host with the services a port probe meets: port 22 greets "SSH-2.0-fake\r\n", 21 "220",
      5901 "RFB 003.008\n"; 80 and 8080 serve one page (8080 first redirects to /home); 445
      accepts and says nothing. Every TCP connection is logged as {"peer": ..., "port": n},
      every datagram to UDP port 9 (of any address) as {"peer": ..., "udp": 9}. The TCP ports
      listen on A only (default all), so the peer's other addresses refuse every port.
"""

import argparse
import json
import os
import signal
import socket
import ssl
import struct
import sys
import threading
import time


def log_line(path, record):
    with open(path, "a", encoding="utf-8") as out:
        out.write(json.dumps(record, ensure_ascii=False) + "\n")


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data and len(data) < 65536:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or b"0")
    while len(rest) < length:
        chunk = conn.recv(4096)
        if not chunk:
            break
        rest += chunk
    return head + b"\r\n\r\n" + rest if head else data


def answer_for(answers_path, path):
    answers = {}
    if answers_path and os.path.exists(answers_path):
        with open(answers_path, encoding="utf-8") as f:
            answers = json.load(f)
    return answers.get(path, {"status": 404, "body": "not found"})


def serve_http_connection(conn, peer, args):
    # Signals go to the main thread, whose accept they interrupt, so a handler runs at once.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
    try:
        conn.settimeout(10)
        raw = read_request(conn)
        if not raw:
            return
        text = raw.decode("utf-8", "replace")
        log_line(args.log, {"peer": peer[0], "request": text})
        parts = text.split("\r\n", 1)[0].split(" ")
        method = parts[0]
        path = parts[1] if len(parts) > 1 else "/"
        if args.device:
            answer = DEVICES[args.device](args, text, path)
        else:
            answer = answer_for(args.answers, path)
        if "file" in answer:
            with open(answer["file"], "rb") as f:
                body = f.read()
        else:
            body = answer.get("body", "")
            body = body if isinstance(body, bytes) else body.encode("utf-8")
        status = answer.get("status", 200)
        lines = ["HTTP/1.1 %d %s" % (status, answer.get("reason", "Answer"))]
        headers = {"Content-Length": str(len(body)), "Connection": "close"}
        headers.update(answer.get("headers", {}))
        lines += ["%s: %s" % (k, v) for k, v in headers.items()]
        out = ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8")
        if method != "HEAD":
            out += body
        conn.sendall(out)
        if answer.get("keep_open"):
            while conn.recv(4096):
                pass
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


RENDERER = {"state": "PLAYING", "uri": "", "volume": 42, "mute": "0", "lock": threading.Lock(),
            "released": threading.Event()}


def xml_value(text, name):
    start = text.find("<%s>" % name)
    end = text.find("</%s>" % name)
    return text[start + len(name) + 2:end] if 0 <= start < end else ""


def soap_answer(action, children):
    return {"status": 200, "headers": {"Content-Type": 'text/xml; charset="utf-8"'},
            "body": '<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/'
                    'envelope/"><s:Body><u:%sResponse xmlns:u="urn:peer">%s</u:%sResponse>'
                    '</s:Body></s:Envelope>' % (action, children, action)}


def scpd(names):
    return {"status": 200, "body": "<scpd><actionList>%s</actionList></scpd>"
            % "".join("<action><name>%s</name></action>" % n for n in names)}


def renderer_device(args, request, path):
    base = "http://%s:%d" % (args.address, args.port)
    m = RENDERER
    if path == "/desc.xml":
        return {"status": 200, "headers": {"Content-Type": "text/xml"}, "body": (
            '<?xml version="1.0"?><root><device><deviceType>urn:schemas-upnp-org:device:'
            'MediaRenderer:1</deviceType><friendlyName>Peer Renderer</friendlyName>'
            '<UDN>uuid:peer-renderer</UDN><serviceList>'
            '<service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>'
            '<controlURL>/avt</controlURL><SCPDURL>/avt.xml</SCPDURL></service>'
            '<service><serviceType>urn:schemas-upnp-org:service:RenderingControl:1</serviceType>'
            '<controlURL>/rc</controlURL><SCPDURL>/rc.xml</SCPDURL></service></serviceList>'
            '<trackList><track id="one">/media/one.mp3</track>'
            '<track id="two">/media/two.mp3</track></trackList></device></root>')}
    if path == "/avt.xml":
        return scpd(["SetAVTransportURI", "Play", "Stop", "Pause", "GetTransportInfo"])
    if path == "/rc.xml":
        return scpd(["SetVolume", "GetVolume", "SetMute", "GetMute"])
    if path not in ("/avt", "/rc"):
        return {"status": 404, "body": ""}
    action = request.split("#", 1)[1].split('"', 1)[0] if "#" in request else ""
    if action == args.hold:
        m["released"].wait()
    with m["lock"]:
        m["uri"] = m["uri"] or base + "/media/one.mp3"
        values = {
            "GetTransportInfo": "<CurrentTransportState>%s</CurrentTransportState>" % m["state"],
            # The track change stays offered in every state, hence SETAVTRANSPORTURI.
            "GetCurrentTransportActions": "<Actions>%s,SETAVTRANSPORTURI</Actions>" % (
                "PAUSE,STOP,SEEK" if m["state"] == "PLAYING" else "PLAY"),
            "GetMediaInfo": "<CurrentURI>%s</CurrentURI><CurrentURIMetaData></CurrentURIMetaData>"
                            % m["uri"],
            "GetVolume": "<CurrentVolume>%d</CurrentVolume>" % m["volume"],
            "GetMute": "<CurrentMute>%s</CurrentMute>" % m["mute"],
        }
        changes = {"Play": ("state", "PLAYING"), "Stop": ("state", "STOPPED"),
                   "Pause": ("state", "PAUSED_PLAYBACK"),
                   "SetAVTransportURI": ("uri", xml_value(request, "CurrentURI")),
                   "SetVolume": ("volume", int(xml_value(request, "DesiredVolume") or 0)),
                   "SetMute": ("mute", xml_value(request, "DesiredMute"))}
        if action in changes:
            m[changes[action][0]] = changes[action][1]
        elif action not in values:
            return {"status": 500, "body": "<s:Envelope><s:Body><s:Fault><detail><UPnPError>"
                    "<errorCode>401</errorCode></UPnPError></detail></s:Fault></s:Body>"
                    "</s:Envelope>"}
        return soap_answer(action, values.get(action, ""))


def camera_device(args, request, path):
    answers = [
        ("<tds:GetDeviceInformation/>", "<tds:GetDeviceInformationResponse><tds:Manufacturer>Peer"
         "</tds:Manufacturer><tds:Model>Cam 1</tds:Model><tds:FirmwareVersion>1.0"
         "</tds:FirmwareVersion></tds:GetDeviceInformationResponse>"),
        ("<tds:GetCapabilities>", "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Media>"
         "<tt:XAddr>http://%s/onvif/media</tt:XAddr></tt:Media></tds:Capabilities>"
         "</tds:GetCapabilitiesResponse>" % args.address),
        ("<trt:GetProfiles/>", '<trt:GetProfilesResponse><trt:Profiles token="main">'
         "</trt:Profiles></trt:GetProfilesResponse>"),
        ("<trt:GetStreamUri>", "<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>rtsp://%s:554/live"
         "</tt:Uri></trt:MediaUri></trt:GetStreamUriResponse>" % args.address),
    ]
    for marker, body in answers:
        if marker in request:
            return {"status": 200, "headers": {"Content-Type": "application/soap+xml"},
                    "body": '<?xml version="1.0"?><env:Envelope xmlns:env="http://www.w3.org/2003/'
                            '05/soap-envelope"><env:Body>%s</env:Body></env:Envelope>' % body}
    return {"status": 400, "body": ""}


def ipp_attribute(tag, name, value):
    name = name.encode("utf-8")
    return bytes([tag]) + struct.pack("!H", len(name)) + name + struct.pack("!H", len(value)) + value


def printer_device(args, request, path):
    if not request.startswith("POST "):
        return {"status": 404, "body": ""}
    body = b"\x01\x01\x00\x00\x00\x00\x00\x01\x01" + \
        ipp_attribute(0x47, "attributes-charset", b"utf-8") + \
        ipp_attribute(0x48, "attributes-natural-language", b"en") + b"\x04" + \
        ipp_attribute(0x23, "printer-state", struct.pack("!i", 3)) + \
        ipp_attribute(0x44, "printer-state-reasons", b"none") + \
        ipp_attribute(0x41, "printer-make-and-model", b"Peer Printer 1") + \
        ipp_attribute(0x21, "queued-job-count", struct.pack("!i", 0)) + \
        ipp_attribute(0x45, "printer-more-info",
                      ("http://%s:631/printers/peer" % args.address).encode("utf-8")) + b"\x03"
    return {"status": 200, "headers": {"Content-Type": "application/ipp"}, "body": body,
            "keep_open": True}


DEVICES = {"renderer": renderer_device, "camera": camera_device, "printer": printer_device}


def mode_http(args):
    signal.signal(signal.SIGUSR1, lambda signum, frame: RENDERER["released"].set())
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("0.0.0.0", args.port))
    server.listen(16)
    context = None
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
    ready(args)
    while True:
        conn, peer = server.accept()
        if context:
            try:
                conn = context.wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError):
                continue
        threading.Thread(target=serve_http_connection, args=(conn, peer, args), daemon=True).start()


def dns_name(name):
    out = b""
    for label in name.strip(".").split("."):
        raw = label.encode("utf-8")
        out += bytes([len(raw)]) + raw
    return out + b"\0"


def dns_record(owner, rtype, ttl, data):
    return dns_name(owner) + struct.pack("!HHIH", rtype, 0x8001 if rtype != 12 else 1, ttl,
                                         len(data)) + data


def read_dns_name(data, pos):
    labels = []
    jumps = 0
    while pos < len(data):
        length = data[pos]
        if length & 0xC0 == 0xC0:
            pos = ((length & 0x3F) << 8) | data[pos + 1]
            jumps += 1
            if jumps > 20:
                break
            continue
        if length == 0:
            break
        labels.append(data[pos + 1:pos + 1 + length].decode("utf-8", "replace"))
        pos += 1 + length
    return ".".join(labels) + "."


def dns_questions(data):
    """The (name, type) questions of a query, as far as they read; the end of each is found by
    walking the wire form, since question names are written without compression by us."""
    count = struct.unpack("!H", data[4:6])[0]
    pos = 12
    questions = []
    for _ in range(count):
        start = pos
        while pos < len(data) and data[pos] != 0 and data[pos] & 0xC0 != 0xC0:
            pos += 1 + data[pos]
        pos += 2 if pos < len(data) and data[pos] & 0xC0 == 0xC0 else 1
        if pos + 4 > len(data):
            break
        questions.append((read_dns_name(data, start), struct.unpack("!H", data[pos:pos + 2])[0]))
        pos += 4
    return questions


def mode_mdns(args):
    service = args.service.rstrip(".") + "."
    instance = args.instance + "." + service
    host = args.host.rstrip(".") + "."
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("0.0.0.0", 5353))
    membership = socket.inet_aton("224.0.0.251") + socket.inet_aton(args.address)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(args.address))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
    state = {"answering": True}

    def records(ttl):
        txt = b"".join(bytes([len(t)]) + t for t in (b"path=/admin", b"Model=Peer", b"password=x"))
        srv = struct.pack("!HHH", 0, 0, args.port) + dns_name(host)
        return [
            dns_record(service, 12, ttl, dns_name(instance)),
            dns_record(instance, 33, ttl, srv),
            dns_record(instance, 16, ttl, txt),
            dns_record(host, 1, ttl, socket.inet_aton(args.address)),
        ]

    def respond(ttl):
        body = records(ttl)
        header = struct.pack("!HHHHHH", 0, 0x8400, 0, len(body), 0, 0)
        sock.sendto(header + b"".join(body), ("224.0.0.251", 5353))

    def goodbye(signum, frame):
        state["answering"] = False
        respond(0)
        log_line(args.log, {"goodbye": instance})

    signal.signal(signal.SIGUSR1, goodbye)
    ready(args)
    while True:
        try:
            data, peer = sock.recvfrom(9000)
        except InterruptedError:
            continue
        if len(data) < 12 or data[2] & 0x80:
            continue
        questions = dns_questions(data)
        log_line(args.log, {"peer": peer[0], "questions": questions})
        if not state["answering"]:
            continue
        names = {name.lower() for name, _ in questions}
        if names & {service.lower(), instance.lower(), host.lower()}:
            respond(120)
        elif "_services._dns-sd._udp.local." in names:
            meta = dns_record("_services._dns-sd._udp.local.", 12, 120, dns_name(service))
            sock.sendto(struct.pack("!HHHHHH", 0, 0x8400, 0, 1, 0, 0) + meta,
                        ("224.0.0.251", 5353))


def mode_ssdp(args):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("0.0.0.0", 1900))
    membership = socket.inet_aton("239.255.255.250") + socket.inet_aton(args.address)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(args.address))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
    notify = ("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
              "CACHE-CONTROL: max-age=%d\r\nLOCATION: %s\r\nNT: upnp:rootdevice\r\n"
              "NTS: ssdp:alive\r\nSERVER: fake/1.0 UPnP/1.0 fake/1.0\r\nUSN: %s\r\n\r\n"
              % (args.max_age, args.location, args.usn)).encode("utf-8")

    def announce(signum, frame):
        for _ in range(args.count):
            sock.sendto(notify, ("239.255.255.250", 1900))
        log_line(args.log, {"sent": args.count})

    signal.signal(signal.SIGUSR1, announce)
    ready(args)
    while True:
        try:
            data, peer = sock.recvfrom(9000)
        except InterruptedError:
            continue
        log_line(args.log, {"peer": peer[0], "datagram": data.decode("utf-8", "replace")})


PROBE_MATCHES = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
    'xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" '
    'xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" '
    'xmlns:dn="http://www.onvif.org/ver10/network/wsdl">'
    '<s:Header><a:MessageID>urn:uuid:5e0c7a4e-0000-4000-8000-000000000001</a:MessageID>'
    '<a:RelatesTo>%s</a:RelatesTo>'
    '<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action>'
    '<d:AppSequence InstanceId="1" MessageNumber="1"/></s:Header>'
    '<s:Body><d:ProbeMatches><d:ProbeMatch>'
    '<a:EndpointReference><a:Address>urn:uuid:peer-cam</a:Address></a:EndpointReference>'
    '<d:Types>dn:NetworkVideoTransmitter</d:Types>'
    '<d:Scopes>onvif://www.onvif.org/name/PeerCam onvif://www.onvif.org/hardware/Fake</d:Scopes>'
    '<d:XAddrs>http://%s:80/onvif/device_service</d:XAddrs>'
    '<d:MetadataVersion>1</d:MetadataVersion>'
    '</d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>')


def mode_wsd(args):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("0.0.0.0", 3702))
    membership = socket.inet_aton("239.255.255.250") + socket.inet_aton(args.address)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    ready(args)
    while True:
        data, peer = sock.recvfrom(65536)
        text = data.decode("utf-8", "replace")
        log_line(args.log, {"peer": peer[0], "port": peer[1], "datagram": text})
        if "Probe>" in text or "Probe/>" in text:
            start = text.find("<wsa:MessageID>")
            end = text.find("</wsa:MessageID>")
            message_id = text[start + 15:end] if start >= 0 else ""
            sock.sendto((PROBE_MATCHES % (message_id, args.address)).encode("utf-8"), peer)


PROBE_PAGE = (b"<!doctype html><html><head><title>Fake NAS</title></head>"
              b"<body>fake storage box</body></html>")


def probe_http(conn, port):
    raw = read_request(conn).decode("utf-8", "replace")
    path = raw.split("\r\n", 1)[0].split(" ")[1] if " " in raw else "/"
    if port == 8080 and path == "/":
        head = "HTTP/1.1 302 Found\r\nLocation: /home\r\nContent-Length: 0\r\n"
        body = b""
    else:
        head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nServer: fakehttpd\r\n"
        head += "Content-Length: %d\r\n" % len(PROBE_PAGE)
        body = PROBE_PAGE
    conn.sendall((head + "Connection: close\r\n\r\n").encode("ascii") + body)


def probe_connection(conn, peer, port, args):
    greetings = {22: b"SSH-2.0-fake\r\n", 21: b"220", 5901: b"RFB 003.008\n"}
    try:
        conn.settimeout(10)
        log_line(args.log, {"peer": peer[0], "port": port})
        if port in greetings:
            # Like a real server: greet, read the client's first words, hang up.
            conn.sendall(greetings[port])
            conn.recv(256)
        elif port in (80, 8080):
            probe_http(conn, port)
        else:
            conn.recv(1)
    except OSError:
        pass
    finally:
        conn.close()


def probe_listener(server, port, args):
    while True:
        conn, peer = server.accept()
        threading.Thread(target=probe_connection, args=(conn, peer, port, args),
                         daemon=True).start()


def mode_probe(args):
    address = args.address or "0.0.0.0"
    for port in (21, 22, 80, 445, 5901, 8080):
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind((address, port))
        server.listen(64)
        threading.Thread(target=probe_listener, args=(server, port, args), daemon=True).start()
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("0.0.0.0", 9))
    ready(args)
    while True:
        _, peer = udp.recvfrom(2048)
        log_line(args.log, {"peer": peer[0], "udp": 9})


def ready(args):
    """Tells the check the peer is listening: an empty log file appears."""
    open(args.log, "a").close()


MODES = {"http": mode_http, "mdns": mode_mdns, "ssdp": mode_ssdp, "wsd": mode_wsd,
         "probe": mode_probe}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=sorted(MODES))
    parser.add_argument("--log", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--answers")
    parser.add_argument("--tls", nargs=2)
    parser.add_argument("--location")
    parser.add_argument("--max-age", type=int, default=1800)
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--usn")
    parser.add_argument("--address")
    parser.add_argument("--instance")
    parser.add_argument("--service")
    parser.add_argument("--host")
    parser.add_argument("--device", choices=sorted(DEVICES))
    parser.add_argument("--hold")
    args = parser.parse_args()
    MODES[args.mode](args)


if __name__ == "__main__":
    main()
