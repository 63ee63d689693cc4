#!/usr/bin/env python3
"""Reads a property-list file with Python's plistlib, an implementation
independent of libplist, and prints its values as canonical JSON (data,
dates and reals tagged so that nothing is confused), or "refused: <error>"
when plistlib cannot read it."""

import base64
import datetime
import json
import plistlib
import sys


def tagged(value):
    if isinstance(value, bytes):
        return {"data": base64.b64encode(value).decode()}
    if isinstance(value, datetime.datetime):
        return {"date": value.isoformat()}
    if isinstance(value, float):
        return {"real": repr(value)}
    if isinstance(value, dict):
        return {key: tagged(item) for key, item in value.items()}
    if isinstance(value, list):
        return [tagged(item) for item in value]
    return value


def main():
    try:
        with open(sys.argv[1], "rb") as file:
            values = plistlib.load(file)
    except Exception as error:  # any refusal is a finding, whatever its kind
        print("refused: " + type(error).__name__)
        return
    print(json.dumps(tagged(values), sort_keys=True, ensure_ascii=True))


if __name__ == "__main__":
    main()
