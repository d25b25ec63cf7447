#!/usr/bin/env python3
"""An independent reader and writer of XML property lists for the settings tests, on plistlib.

  PlistDump.py dump <file>    reads the property list and prints its values
  PlistDump.py write <file>   writes a sample property list and prints its values

Values are printed one per line, depth first in document order, as path, type and value
separated by tabs. The root's path is empty; a dict entry adds "/" and its key, an array item
"#" and its index. Texts are UTF-8 with every byte outside printable ASCII, and "%", written as
%XX. Reals have six decimals, data is its Base64 text. A date prints as "none": the settings
reader keeps such a key without a value.
"""

import base64
import datetime
import plistlib
import sys


def encode(text):
    return "".join(chr(b) if 0x21 <= b <= 0x7E and b != 0x25 else "%%%02X" % b for b in text.encode("utf-8"))


def dump(value, path, lines):
    if isinstance(value, dict):
        lines.append("%s\tdict\t%d" % (path, len(value)))
        for key, item in value.items():
            dump(item, path + "/" + encode(key), lines)
    elif isinstance(value, list):
        lines.append("%s\tarray\t%d" % (path, len(value)))
        for index, item in enumerate(value):
            dump(item, "%s#%d" % (path, index), lines)
    elif isinstance(value, bool):
        lines.append("%s\tbool\t%s" % (path, "true" if value else "false"))
    elif isinstance(value, int):
        lines.append("%s\tinteger\t%d" % (path, value))
    elif isinstance(value, float):
        lines.append("%s\treal\t%.6f" % (path, value))
    elif isinstance(value, str):
        lines.append("%s\tstring\t%s" % (path, encode(value)))
    elif isinstance(value, bytes):
        lines.append("%s\tdata\t%s" % (path, base64.b64encode(value).decode("ascii")))
    elif isinstance(value, datetime.datetime):
        lines.append("%s\tnone\t" % path)
    else:
        raise TypeError("no dump for %r" % type(value))


SAMPLE = {
    "Application": "Kestrel Panel",
    "1_0_0": {"RendererType": 1, "CurrentSkinIndex": 2},
    "Escapes & <marks>": "a<b & 'c' \"d\" >",
    "Unicode": "Gr\u00fc\u00dfe \u2713 \U0001D11E",
    "Lines": "first\nsecond\n\tthird",
    "Lowest": -2147483648,
    "Highest": 2147483647,
    "Real": 1.5,
    "SmallReal": -0.25,
    "Whole": 3.0,
    "Yes": True,
    "No": False,
    "Blob": bytes(range(0, 256, 2)),
    "Empty": "",
    "EmptyDict": {},
    "EmptyArray": [],
    "List": ["one", 2, [0.5, True], {"k": "v"}],
    "When": datetime.datetime(2024, 5, 1, 12, 0, 0),
}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("dump", "write"):
        sys.exit(__doc__)
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "write":
        with open(path, "wb") as file:
            plistlib.dump(SAMPLE, file, fmt=plistlib.FMT_XML, sort_keys=False)
        value = SAMPLE
    else:
        with open(path, "rb") as file:
            value = plistlib.load(file, fmt=plistlib.FMT_XML)
    lines = []
    dump(value, "", lines)
    sys.stdout.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    main()
