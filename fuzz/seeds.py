#!/usr/bin/env python3
"""Seed folders for the fuzzers, from the demo content a build packed: seeds.py <build> <out>."""
import io
import pathlib
import struct
import sys
import zipfile
import zlib

build, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
content = build / "demo" / "StreamingAssets" / "windows"
descriptor = build / "examples" / "demo" / "source" / "Assets" / "Game" / "Proto" / "demo.bytes"
KEY = sys.argv[3].encode() if len(sys.argv) > 3 else None  # deciphers enciphered bundles when given


def put(target, name, data):
    folder = out / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name.replace("/", "_")).write_bytes(data)


def png(width, height):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + bytes([x * 40 % 256, y * 40 % 256, 200, 255]) * 1 for y in range(height) for x in range(width))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


KINDS = {".prefab": "template", ".scene": "scene", ".mat": "material", ".sprite": "sprite", ".shader": "shader",
         ".png": "texture"}
documents = []
for bundle in sorted(content.rglob("*.pack")):
    data = bundle.read_bytes()
    if not data.startswith(b"PK") and KEY:
        data = bytes(b ^ KEY[i] for i, b in enumerate(data[:32])) + data[32:]
    put("bundle", bundle.relative_to(content).as_posix(), data)
    try:
        archive = zipfile.ZipFile(io.BytesIO(data))
    except zipfile.BadZipFile:
        continue
    for name in archive.namelist():
        body = archive.read(name)
        suffix = pathlib.PurePosixPath(name).suffix
        if name.endswith("assetbundlemanifest"):
            put("asset_manifest", name, body)
            documents.append((name, body))
        elif suffix in KINDS:
            put("asset_" + KINDS[suffix], name, body)
            documents.append((name, body))

# Kinds the demo has no asset of start from its documents and the smallest well-formed one.
for kind, smallest in {"texture": png(2, 2), "sprite": b'{"texture": {"$asset": "assets/a.png"}, "rect": [0, 0, 1, 1]}',
                       "material": b'{"shader": "UI/Default", "floats": {"a": 1}, "colors": {"c": [1, 0, 0, 1]}}',
                       "shader": b'{"name": "UI/Default"}', "scene": b'{"roots": [{"name": "a", "children": []}]}',
                       "template": b'{"name": "a", "components": [{"type": "Engine.Transform"}]}',
                       "manifest": b'{"bundles": {"a.pack": ["b.pack"], "b.pack": []}}'}.items():
    put("asset_" + kind, "smallest", smallest)
for name, body in documents:
    put("json", name, body)
    for kind in ("sprite", "material", "shader", "scene"):
        put("asset_" + kind, name, body)
put("json", "numbers", b'[1, -2, 3.5, -0.0, 9007199254740993, "x\\u0000y", {"k": null}]')
put("version_file", "version.txt", (content / "version.txt").read_bytes())
put("pb", "descriptor", b"\x02" + descriptor.read_bytes())
put("pb", "player", b"\x00" + bytes.fromhex("0a03616e6e100519000000000000244022050a0173100a"))
put("pb", "item", b"\x01" + bytes.fromhex("0a0173100a"))
