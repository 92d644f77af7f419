#!/usr/bin/env python3
"""Writes the seed corpora under corpus/<target>/ from real frames, commands, records and requests.

Run once after a format changes; the fuzzers add their own finds to the corpus folders they are given.
The encodings follow channel/StandardCodec.h; FuzzedDataProvider takes integers from the end of an input
and texts from its front, which the seeds of the provider-driven targets follow.
"""
import json
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def size(n):
    if n < 254:
        return bytes([n])
    if n <= 0xFFFF:
        return bytes([254]) + struct.pack("<H", n)
    return bytes([255]) + struct.pack("<I", n)


def enc(v):
    if v is None:
        return b"\x00"
    if v is True:
        return b"\x01"
    if v is False:
        return b"\x02"
    if isinstance(v, int):
        return b"\x03" + struct.pack("<q", v)
    if isinstance(v, float):
        return b"\x04" + struct.pack("<d", v)
    if isinstance(v, str):
        b = v.encode()
        return b"\x05" + size(len(b)) + b
    if isinstance(v, bytes):
        return b"\x06" + size(len(v)) + v
    if isinstance(v, list):
        return b"\x07" + size(len(v)) + b"".join(enc(e) for e in v)
    if isinstance(v, dict):
        return b"\x08" + size(len(v)) + b"".join(enc(k) + enc(e) for k, e in v.items())
    raise TypeError(v)


def call(method, arg):
    return enc(method) + enc(arg)


# Frames as the emulated and real units send them (docs/protocol.md).
FRAMES = {
    "status": [0xC0, 0, 3, 2, 30, 31, 0, 0, 24, 27, 0, 0, 0, 60, 45],
    "status-auto": [0xC0, 0, 3, 4, 28, 29, 0, 0, 25, 29, 0, 0, 0, 70, 55],
    "device-info": [0xC2, 1, 0x12, 3, 4, 5, 6, 7, 5, 1, 3],
    "power": [0x4E, 0, 1, 0, 0, 0x30, 0x39],
    "legacy-status": [0x49, 0, 0x11, 30, 32, 34, 0, 0, 0, 0, 31, 30, 0, 3, 29, 0, 25, 27],
    "algorithm-doc": [0x81, 0, 2, 1, 7, 2, 0, 42, 0, 0, 2, 0, 45, 0, 0],
    "algorithm-expert": [0x83, 0, 2, 3, 5, 1, 80, 20, 0, 50, 1, 90, 30, 0, 60],
}

for name, frame in FRAMES.items():
    write("channel_codec", "bleReceive-" + name, call("bleReceive", frame))
    # Status frames target: the frame bytes in front, then choices taken from the end: kind index and
    # length for a unit frame, a step choice of 0 (unit frame), then the set-up choices.
    tail = bytes([len(frame) - 1, 2, 0]) + bytes([0, 3, 4, 2, 1, 1])
    write("status_frames", name, bytes(frame[1:]) + tail[::-1])
write("channel_codec", "cpuTemper-reply", b"\x00" + enc(47.5))
write("channel_codec", "error-reply", b"\x01" + enc("unavailable") + enc("no radio") + enc(None))
write("channel_codec", "scanResult", call("scanResult", {
    "8A1F3C52-0000-4000-8000-000000000001": {"name": "ZelvoraSim-3", "rssi": -52},
    "8A1F3C52-0000-4000-8000-000000000002": {"name": "ZelvoraSim-0", "rssi": "-64"},
}))
write("channel_codec", "connected", call("connected", {"name": "ZelvoraSim-3"}))
write("channel_codec", "cmd", call("cmd", "8400020107020000002a0000020000002d000000"))
write("channel_codec", "bytes", enc(bytes(range(40))))
write("channel_codec", "nested", enc([[[[{"a": [1, 2.5, None, True, "x"]}]]]]))
write("status_frames", "mixed", bytes(range(64)))

for i, text in enumerate(["4e000101", "810000", "60000188", "8400020107020000002a0000020000002d000000",
                          "a0 01 FF", "abc", "0x4e 0x00", ""]):
    write("hexadecimal", "command-%d" % i, text)

CONFIG = {
    "startTemperatureOfDocMode": 0, "endTemperatureOfDocMode": 60, "docModeDifference": 0,
    "startTemperatureOfEntertainmentMode": 60, "endTemperatureOfEntertainmentMode": 80,
    "entertainmentModeDifference": 3, "startTemperatureOfExpertMode": 80, "expertModeDifference": 7,
    "fanMode": 0, "blueAutoConnect": True, "autoModeRestart": True, "lastMode": 4, "minRssi": -100,
    "blueAutoConnectName": "ZelvoraSim-3", "modeIndex": 0, "schemeIndex": 5, "waterScheme": 1,
    "fanScheme": 2, "langCode": "en", "fontCode": "", "diffCtl": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10],
    "temperCtl": None, "powerCtl": [30, 40, 50, 60, 70, 80, 90, 100, 100, 100], "isAdvanced": True,
    "manualControlIsAdvanced": False, "fanPowerCtl": None, "waterPowerCtl": [1, 1, 1, 1, 1, 1, 1, 1, 1, 1],
}
USER = {"id": 7, "device_id": "1800000000000", "type": 1, "user_name": "alice", "phone": "13800000000",
        "email": "alice@example.com", "status": 1, "create_time": "2026-01-01 00:00:00",
        "token": "a" * 64, "control": 1}
config_text = json.dumps(CONFIG, separators=(",", ":"))
user_text = json.dumps(USER, separators=(",", ":"))
write("records_json", "config", config_text)
write("records_json", "config-defaults", "{}")
write("records_json", "user", user_text)
write("records_json", "user-no-token", json.dumps({k: v for k, v in USER.items() if k != "token"}))


def ini_value(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


write("stored_settings", "config-and-user", "[General]\nKConfig=%s\nKUser=%s\nserialNumber=1800000000000\n"
      % (ini_value(config_text), ini_value(json.dumps({k: v for k, v in USER.items() if k != "token"}))))
write("stored_settings", "old-user-with-token", "[General]\nKUser=%s\n" % ini_value(user_text))
write("stored_settings", "empty", "")


def history_file(samples, announced=None):
    """The history's file form: qCompress (big-endian length, zlib stream) of the QDataStream record."""
    raw = struct.pack(">IHI", 0x5A484953, 1, len(samples))
    for time, cpu, power, temps, water, fan, mode in samples:
        raw += struct.pack(">qdd5hBBb", time, cpu, power, *temps, water, fan, mode)
    return struct.pack(">I", len(raw) if announced is None else announced) + zlib.compress(raw)


HISTORY = [(1800000000000 + i * 1500, 45.5 + i, 0.5, (25, 30, 18, 19, 18), 42, 45, 4) for i in range(4)]
write("history_file", "four-samples", history_file(HISTORY))
write("history_file", "one-in-the-future", history_file(HISTORY[:1] + [(1900000000000,) + HISTORY[1][1:]]))
write("history_file", "announced-short", history_file(HISTORY, announced=16))

ENVELOPES = {
    "login": (0, {"code": 0, "data": USER, "msg": "ok"}),
    "register": (1, {"code": 0, "data": None, "msg": "ok"}),
    "swiper": (2, {"code": 0, "data": ["https://example.com/banners/1.png"]}),
    "upload": (3, {"code": 0}),
    "download": (4, {"code": 0, "data": config_text}),
    "user-info": (5, {"code": 0, "data": USER}),
    "failure": (0, {"code": 2, "msg": "wrong user name or password"}),
}
for name, (endpoint, envelope) in ENVELOPES.items():
    write("account_reply", name, json.dumps(envelope).encode() + bytes([1, endpoint]))

REQUESTS = {
    "login": (0, 0, {"username": "alice", "password": "secret-1"}),
    "register": (1, 0, {"userName": "bob", "email": "bob@example.com", "phoneNumber": "", "password": "p-2"}),
    "user-info": (2, 1, {}),
    "swiper": (3, 0, {}),
    "upload": (4, 1, CONFIG),
    "download": (5, 1, {}),
}
for name, (path, token, body) in REQUESTS.items():
    body["serial_number"] = "1800000000000"
    body["platform"] = "Linux"
    # Front: the Accept-Language text (ended by a lone backslash), then the body; end: the choices.
    front = b"zh-CN,zh;q=0.9,en;q=0.8\\a" + json.dumps(body).encode()
    write("account_service", name, front + bytes([0, 1, token, path]))

write("smc_values", "sp78", b"TC0Psp78" + bytes([2]) + bytes([0x2d, 0x80]) + bytes(30) + bytes(range(200)))
write("smc_values", "fans", b"F0Acfpe2" + bytes([2]) + bytes([0x1f, 0x40]) + bytes(range(255)) * 2)
write("hwmon_tree", "coretemp", b"coretemp\nPackage id 0\n" + bytes(range(120)))
write("hwmon_tree", "k10temp", b"k10temp\nTctl\nTdie\n" + bytes(range(7, 140)))
