#!/usr/bin/env python3
"""The layering check against small trees of its own: what it lets through
and what it prints."""
import subprocess
import sys
import tempfile
from pathlib import Path

CHECK = Path(__file__).with_name("check_layers.py")

# low < mid < top; deep takes its subfolders but for deep/own; mid spreads
# over two folders.
LINKS = """\
low server/low: plat
mid server/mid server/mid2: low
top server/top: mid
deep server/deep/**: low
own server/deep/own:
plat platform/plat:
"""

FILES = {
    "server/low/low.h": "",
    "server/low/low.cc": '#include "low/low.h"\n#include "platform/plat/plat.h"\n',
    "server/mid/mid.h": '#include "low/low.h"\n',
    "server/mid2/mid2.cc": '#include "mid/mid.h"\n#include "low/low.h"\n',
    "server/top/top.cc": '#include "mid/mid.h"\n#include "low/low.h"\n#include <vector>\n',
    "server/deep/deep.h": "",
    "server/deep/sub/sub.cc": '#include "deep/deep.h"\n#include "low/low.h"\n',
    "server/deep/own/own.h": "",
    "platform/plat/plat.h": "",
}

# (what is added, the line the check prints, or None when it passes)
CASES = [
    ({}, None),
    ({"server/low/low.cc": '#include "mid/mid.h"\n'},
     "server/low/low.cc:3: includes mid/mid.h: low does not link mid"),
    ({"server/mid/mid.cc": '\n  #  include "top/top.h"\n'},
     "server/mid/mid.cc:2: includes top/top.h: mid does not link top"),
    ({"server/mid/mid.h": '#include "mid2/mid2.h"\n', "server/mid2/mid2.h": ""}, None),
    ({"server/mid2/mid2.cc": '#include "top/top.h"\n'},
     "server/mid2/mid2.cc:3: includes top/top.h: mid does not link top"),
    ({"server/deep/sub/sub.cc": '#include "deep/own/own.h"\n'},
     "server/deep/sub/sub.cc:3: includes deep/own/own.h: deep does not link own"),
    ({"server/deep/own/own.cc": '#include "deep/deep.h"\n'},
     "server/deep/own/own.cc:1: includes deep/deep.h: own does not link deep"),
    ({"server/top/top.cc": '#include "platform/plat/plat.h"\n'}, None),
    ({"server/top/top.cc": '#include "nowhere/x.h"\n'},
     "server/top/top.cc:4: includes nowhere/x.h: in no target's folder"),
    ({"server/stray/stray.cc": ""}, "server/stray/stray.cc: in no target's folder"),
    ({"links": "low: mid plat\n"}, "link cycle low mid"),
    ({"links": "xc_os server/os: xc_core\nxc_core server/core: xc_os\n"}, None),
]


def run(added):
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        files = dict(FILES)
        links = LINKS
        for name, text in added.items():
            if name == "links":
                links += text
            else:
                files[name] = files.get(name, "") + text
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        (root / "links").write_text(links)
        done = subprocess.run([sys.executable, str(CHECK), str(root), "--links", str(root / "links")],
                              capture_output=True, text=True)
        return done.returncode, done.stdout.replace(str(root) + "/", "")


def main():
    failures = 0
    for added, expected in CASES:
        rc, out = run(added)
        if expected is None:
            ok = rc == 0 and out == ""
        else:
            ok = rc == 1 and expected in out and out.endswith("1 layering errors\n")
        if not ok:
            failures += 1
            print(f"{added}: expected {expected!r}, got rc {rc}:\n{out}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
