#!/usr/bin/env python3
"""Checks message bodies against Python's plistlib, an independent reader
and writer of property lists, in both directions:

* bodies the codec writes are binary property lists that plistlib reads with
  the expected keys, values and types;
* bodies plistlib writes, binary and XML, are read by the codec to the same
  values, and bodies with values a field cannot hold are refused.

Usage: plistlib_interop.py <path of sorven_message_body_tool>
"""
import datetime
import json
import plistlib
import subprocess
import sys
import unittest

TOOL = None
UTC = datetime.timezone.utc


def naive(year, month, day, hour=0, minute=0, second=0, micro=0):
    return datetime.datetime(year, month, day, hour, minute, second, micro)


LENS_WIDE = {"type": 3, "supportsDepthData": True, "hasNeuralEngine": False}
LENS_SELFIE = {"type": 1, "supportsDepthData": False, "hasNeuralEngine": True}
UUID = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"

# Sample name -> (kind, the dictionary plistlib must read).
SAMPLES = {
    "dalMessage": (5, {"processName": "Video Call", "command": 1}),
    "dalStats": (14, {"inputFPS": 30, "outputFPS": 255}),
    "clientVideoPipelineSettings": (6, {"enableCinematicBlur": True}),
    "generalSettings": (7, {"averageBitRate": 4294967295, "syncDeviceSettings": True, "startRecording": False,
                            "stopRecording": True, "usePeerToPeer": False, "localEndpointName": "Studio Mac é"}),
    "generalSettingsEmpty": (7, {}),
    "deviceInformation": (8, {"batteryLevel": 80, "batteryState": 2, "thermalState": "nominal",
                              "selectedCaptureDevice": LENS_WIDE, "captureDevices": [LENS_SELFIE, LENS_WIDE]}),
    "networkDevice": (9, {"deviceID": "A1B2", "deviceName": "Phone 📷", "deviceInformation": {}}),
    "requestNetworkDevice": (10, {}),
    "realtimeStats": (11, {"avPipelineFPS": 30, "encoderFPS": 29, "networkDiscardedFrames": 2**64 - 1}),
    "recordingLibrary": (12, {"files": [
        {"path": "/lib/a b.mp4", "filePathURL": "file:///lib/a%20b.mp4", "size": 1234,
         "creationDate": naive(2023, 11, 14, 22, 13, 20, 123456)},
        {"path": "/lib/old.png", "filePathURL": "file:///lib/old.png", "size": 0,
         "creationDate": naive(2000, 12, 31, 23, 59, 59, 500000)}]}),
    "response": (13, {"id": UUID, "success": True}),
    "fileData": (3, {"id": UUID, "data": b"\x00\x01\xff", "filePath": "x/y.bin", "fileSize": 3}),
    "hevcData": (2, {"sequenceNumber": 4294967295, "data": b"\x00\x00\x00\x01\x40\x01"}),
    "h264Data": (1, {"sequenceNumber": 0, "data": b""}),
    "watchAction": (17, {"actionType": {"changePreviousScene": {}}}),
}


def run_tool(*args, stdin=b""):
    return subprocess.run([TOOL, *args], input=stdin, capture_output=True, check=True).stdout


def same_typed(a, b):
    """Equality that also tells booleans from integers and bytes from text."""
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same_typed(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same_typed(x, y) for x, y in zip(a, b))
    return a == b


def as_tool_json(value, whole_seconds=False):
    """The tool's rendering of a plistlib value. XML dates carry whole
    seconds only, so plistlib drops the fraction when writing XML."""
    if isinstance(value, dict):
        return {k: as_tool_json(v, whole_seconds) for k, v in value.items()}
    if isinstance(value, list):
        return [as_tool_json(v, whole_seconds) for v in value]
    if isinstance(value, bytes):
        return {"data": value.hex()}
    if isinstance(value, datetime.datetime):
        if whole_seconds:
            value = value.replace(microsecond=0)
        delta = value.replace(tzinfo=UTC) - datetime.datetime(1970, 1, 1, tzinfo=UTC)
        return {"date": (delta.days * 86400 + delta.seconds) * 1000000 + delta.microseconds}
    return value


def decode(kind, body):
    return json.loads(run_tool("decode", str(kind), stdin=body))


class WrittenBodiesReadByPlistlib(unittest.TestCase):
    def test_every_sample(self):
        for name, (_, expected) in SAMPLES.items():
            with self.subTest(name):
                body = run_tool("encode", name)
                self.assertTrue(body.startswith(b"bplist00"))
                read = plistlib.loads(body, fmt=plistlib.FMT_BINARY)
                self.assertTrue(same_typed(read, expected), f"{read!r} != {expected!r}")


class PlistlibBodiesReadByTheCodec(unittest.TestCase):
    def test_every_sample_in_both_formats(self):
        for name, (kind, value) in SAMPLES.items():
            for fmt in (plistlib.FMT_BINARY, plistlib.FMT_XML):
                with self.subTest(name, fmt=fmt):
                    body = plistlib.dumps(value, fmt=fmt, sort_keys=False)
                    self.assertEqual(decode(kind, body), as_tool_json(value, fmt == plistlib.FMT_XML))

    def test_unknown_keys_and_shared_values(self):
        # plistlib writes equal values once and refers to them twice.
        value = {"processName": "same", "command": 0, "extra": ["same", "same", 0], "more": {"x": b"\x01"}}
        self.assertEqual(decode(5, plistlib.dumps(value, fmt=plistlib.FMT_BINARY)),
                         {"processName": "same", "command": 0})

    def test_large_payload(self):
        payload = bytes(range(256)) * 8192  # 2 MiB
        body = plistlib.dumps({"sequenceNumber": 7, "data": payload}, fmt=plistlib.FMT_BINARY)
        self.assertEqual(decode(2, body), {"sequenceNumber": 7, "data": {"data": payload.hex()}})

    def test_values_fields_cannot_hold(self):
        cases = [
            (14, {"inputFPS": 300, "outputFPS": 1}, "dataCorrupted"),
            (14, {"inputFPS": 256, "outputFPS": 1}, "dataCorrupted"),
            (14, {"inputFPS": -1, "outputFPS": 1}, "dataCorrupted"),
            (11, {"networkDiscardedFrames": -1}, "dataCorrupted"),
            (11, {"encoderFPS": 300}, "dataCorrupted"),
            (7, {"averageBitRate": 2**32}, "dataCorrupted"),
            (7, {"usePeerToPeer": "yes"}, "typeMismatch"),
            (7, {"usePeerToPeer": 1}, "typeMismatch"),
            (5, {"processName": "x", "command": 2}, "dataCorrupted"),
            (5, {"command": 0}, "keyNotFound"),
            (2, {"sequenceNumber": 2**32, "data": b""}, "dataCorrupted"),
            (2, {"sequenceNumber": 1, "data": "text"}, "typeMismatch"),
            (13, {"id": UUID}, "keyNotFound"),
            (13, {"id": "not a uuid", "success": True}, "dataCorrupted"),
            (8, {"batteryState": 4}, "dataCorrupted"),
            (8, {"captureDevices": [{"type": 5, "supportsDepthData": True, "hasNeuralEngine": True}]},
             "dataCorrupted"),
            (17, {"actionType": {"changeNextScene": {}, "changePreviousScene": {}}}, "typeMismatch"),
            (12, {"files": [{"path": "/a", "size": 1, "creationDate": naive(2020, 1, 1)}]}, "keyNotFound"),
        ]
        for kind, value, error in cases:
            for fmt in (plistlib.FMT_BINARY, plistlib.FMT_XML):
                with self.subTest(value, fmt=fmt):
                    self.assertEqual(decode(kind, plistlib.dumps(value, fmt=fmt)), {"error": error})

    def test_lower_case_uuid_is_read_and_written_upper_case(self):
        body = plistlib.dumps({"id": UUID.lower(), "success": False}, fmt=plistlib.FMT_XML)
        self.assertEqual(decode(13, body), {"id": UUID, "success": False})

    def test_not_a_dictionary(self):
        self.assertEqual(decode(10, plistlib.dumps([1, 2])), {"error": "typeMismatch"})
        self.assertEqual(decode(10, plistlib.dumps({})), {})


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main(verbosity=2)
