#!/usr/bin/env python3
"""The image codecs against netpbm, libtiff's, giflib's and libjpeg's tools and pngcheck (oracles):
what the encoders write passes the format checkers and reads back through netpbm with the same
pixels; what netpbm writes, the decoders read with its pixels; broken files give bad-media,
never a crash."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TUL = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul")
FORMATS = ["png", "jpeg", "bmp", "gif", "tiff"]


def encoder(fmt):
    return f"system/codecs/{fmt}/encode"


DECODE = "system/codecs/png/decode"


class ImageInterop(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def tul(self, body, check=True):
        with open(self.path("s.tul"), "w") as f:
            f.write("Tul []\n" + body + "\n")
        p = subprocess.run([TUL, "s.tul"], capture_output=True, timeout=120, cwd=self.dir)
        if check and p.returncode != 0:
            raise AssertionError(p.stdout.decode() + p.stderr.decode())
        return p

    def tool(self, *args, stdin=None):
        p = subprocess.run(list(args), capture_output=True, timeout=60, cwd=self.dir, input=stdin)
        self.assertEqual(p.returncode, 0, f"{args}: {p.stderr.decode()}")
        return p.stdout

    def save(self, fmt, image, name):
        self.tul(f"write %{name} {encoder(fmt)} {image} none")

    def decoded(self, name, view="rgb"):
        """The named view of the file's decoded pixels, as bytes."""
        out = self.tul(f'i: {DECODE} %{name} print [i/size enbase/base i/{view} 16]').stdout.decode().split()
        return out[0], bytes.fromhex(out[1]) if len(out) > 1 else b""

    @staticmethod
    def ppm_pixels(ppm):
        # P6 header: magic, width, height, maxval, one whitespace byte.
        fields, i = [], 0
        while len(fields) < 4:
            while ppm[i:i + 1].isspace():
                i += 1
            j = i
            while not ppm[j:j + 1].isspace():
                j += 1
            fields.append(ppm[i:j])
            i = j
        return f"{int(fields[1])}x{int(fields[2])}", ppm[i + 1:]

    # A 7x5 picture of 35 different colours.
    RGB = bytes((x * 37 + y * 11) % 256 for y in range(5) for x in range(21))
    OPAQUE = "make image! [7x5 #{" + RGB.hex() + "}]"
    ALPHA = bytes((i * 7) % 256 for i in range(35))
    TRANSLUCENT = "make image! [7x5 #{" + RGB.hex() + "} #{" + ALPHA.hex() + "}]"
    # JPEG keeps smooth pictures within a few levels: a 16x16 gradient.
    SMOOTH_RGB = bytes(c for y in range(16) for x in range(16) for c in (x * 8 + 60, y * 8 + 40, 128 + x + y))
    SMOOTH = "make image! [16x16 #{" + SMOOTH_RGB.hex() + "}]"

    def near(self, got, want, limit=8):
        self.assertEqual(len(got), len(want))
        self.assertLessEqual(max(abs(a - b) for a, b in zip(got, want)), limit)

    def test_checkers_accept_what_we_write(self):
        for fmt, ext in [("png", "png"), ("jpeg", "jpg"), ("bmp", "bmp"), ("gif", "gif"), ("tiff", "tif")]:
            self.save(fmt, self.TRANSLUCENT, "a." + ext)
        self.assertIn(b"OK", self.tool("pngcheck", "a.png"))
        self.tool("tiffinfo", "a.tif")
        self.tool("giftext", "a.gif")
        self.tool("djpeg", "a.jpg")
        kinds = {"png": "PNG image data", "jpg": "JPEG image data", "bmp": "PC bitmap", "gif": "GIF image data",
                 "tif": "TIFF image data"}
        for ext, kind in kinds.items():
            self.assertIn(kind, self.tool("file", "-b", "a." + ext).decode())

    def test_netpbm_reads_our_pixels(self):
        readers = {"png": ["pngtopam"], "bmp": ["bmptopnm"], "gif": ["giftopnm"], "tiff": ["tifftopnm"]}
        for fmt, reader in readers.items():
            self.save(fmt, self.OPAQUE, "o." + fmt)
            size, pixels = self.ppm_pixels(self.tool(*reader, "o." + fmt))
            self.assertEqual((fmt, size, pixels), (fmt, "7x5", self.RGB))
        self.save("jpeg", self.SMOOTH, "o.jpg")
        size, pixels = self.ppm_pixels(self.tool("djpeg", "o.jpg"))
        self.assertEqual(size, "16x16")
        self.near(pixels, self.SMOOTH_RGB)

    def test_save_writes_the_suffix_format(self):
        self.tul("save %a.png make image! [2x1 #{FF000000FF00}] save %a.jpg make image! 8x8")
        self.assertTrue(self.tool("file", "-b", "a.png").decode().startswith("PNG image data"))
        self.assertTrue(self.tool("file", "-b", "a.jpg").decode().startswith("JPEG image data"))
        self.assertEqual(self.ppm_pixels(self.tool("pngtopam", "a.png"))[1], bytes.fromhex("ff000000ff00"))

    def test_png_alpha_is_the_opacity(self):
        self.save("png", self.TRANSLUCENT, "t.png")
        _, alpha = self.ppm_pixels(self.tool("pngtopam", "-alpha", "t.png").replace(b"P5", b"P6", 1))
        self.assertEqual(alpha, bytes(255 - a for a in self.ALPHA))

    def test_round_trips(self):
        for fmt in ["png", "bmp", "tiff"]:
            self.save(fmt, self.TRANSLUCENT, "r." + fmt)
            size, argb = self.decoded("r." + fmt, "argb")
            _, want = self.decoded_literal(self.TRANSLUCENT)
            self.assertEqual((fmt, size, argb), (fmt, "7x5", want))
        self.save("gif", self.TRANSLUCENT, "r.gif")
        _, rgb = self.decoded("r.gif", "rgb")
        _, alpha = self.decoded("r.gif", "alpha")
        for i in range(35):
            if self.ALPHA[i] < 128:
                self.assertEqual(rgb[i * 3:i * 3 + 3], self.RGB[i * 3:i * 3 + 3])
            self.assertEqual(alpha[i], 255 if self.ALPHA[i] >= 128 else 0)
        self.save("jpeg", self.SMOOTH, "r.jpg")
        self.near(self.decoded("r.jpg")[1], self.SMOOTH_RGB)

    def decoded_literal(self, image):
        out = self.tul(f"i: {image} print [i/size enbase/base i/argb 16]").stdout.decode().split()
        return out[0], bytes.fromhex(out[1])

    def test_gif_of_many_colours_is_quantised(self):
        image = "make image! [64x64 #{" + bytes((i * 5 + (i >> 6) * 3) % 256 for i in range(64 * 64 * 3)).hex() + "}]"
        self.save("gif", image, "q.gif")
        self.tool("giftext", "q.gif")
        self.assertEqual(self.decoded("q.gif")[0], "64x64")

    def test_we_read_netpbm_files(self):
        with open(self.path("p.ppm"), "wb") as f:
            f.write(b"P6\n7 5\n255\n" + self.RGB)
        writers = {"png": "pnmtopng p.ppm", "gif": "pamtogif p.ppm", "tiff": "pnmtotiff -lzw p.ppm",
                   "bmp": "ppmtobmp -bpp 24 p.ppm"}
        for fmt, command in writers.items():
            with open(self.path("w." + fmt), "wb") as f:
                f.write(self.tool(*command.split()))
            self.assertEqual((fmt,) + self.decoded("w." + fmt), (fmt, "7x5", self.RGB))
        with open(self.path("s.ppm"), "wb") as f:
            f.write(b"P6\n16 16\n255\n" + self.SMOOTH_RGB)
        with open(self.path("w.jpg"), "wb") as f:
            f.write(self.tool("pnmtojpeg", "-quality=90", "s.ppm"))
        size, rgb = self.decoded("w.jpg")
        self.assertEqual(size, "16x16")
        self.near(rgb, self.SMOOTH_RGB)

    def test_palette_bmps(self):
        for bpp, colours in [(1, 2), (4, 16), (8, 200)]:
            palette = [bytes(((c * 67) % 256, (c * 31) % 256, (c * 13 + bpp) % 256)) for c in range(colours)]
            rgb = b"".join(palette[(i * 7) % colours] for i in range(9 * 4))
            with open(self.path("p.ppm"), "wb") as f:
                f.write(b"P6\n9 4\n255\n" + rgb)
            with open(self.path(f"p{bpp}.bmp"), "wb") as f:
                f.write(self.tool("ppmtobmp", "-bpp", str(bpp), "p.ppm"))
            self.assertEqual((bpp,) + self.decoded(f"p{bpp}.bmp"), (bpp, "9x4", rgb))

    def test_rle8_bmp(self):
        palette = b"".join(bytes((b, g, r, 0)) for r, g, b in [(255, 0, 0), (0, 255, 0), (0, 0, 255)])
        # Bottom-up rows: row 2 (the bottom) is a run of 4 red; row 1 absolute green blue green blue;
        # row 0 (the top) a run of 2 blue, then a delta of 1 right, then 1 green.
        body = bytes([4, 0, 0, 0,
                      0, 4, 1, 2, 1, 2, 0, 0,
                      2, 2, 0, 2, 1, 0, 1, 1, 0, 1])
        offset = 14 + 40 + len(palette)
        header = b"BM" + (offset + len(body)).to_bytes(4, "little") + bytes(4) + offset.to_bytes(4, "little")
        dib = (40).to_bytes(4, "little") + (4).to_bytes(4, "little") + (3).to_bytes(4, "little") + \
            (1).to_bytes(2, "little") + (8).to_bytes(2, "little") + (1).to_bytes(4, "little") + \
            len(body).to_bytes(4, "little") + bytes(8) + (3).to_bytes(4, "little") + bytes(4)
        with open(self.path("rle.bmp"), "wb") as f:
            f.write(header + dib + palette + body)
        size, argb = self.decoded("rle.bmp", "argb")
        red, green, blue, none = b"\x00\x00\xff\xff", b"\x00\xff\x00\xff", b"\xff\x00\x00\xff", bytes(4)
        self.assertEqual(size, "4x3")
        self.assertEqual(argb, blue + blue + none + green + green + blue + green + blue + red * 4)

    def test_broken_files(self):
        for fmt in FORMATS:
            self.save(fmt, self.TRANSLUCENT if fmt != "jpeg" else self.OPAQUE, "b." + fmt)
            data = open(self.path("b." + fmt), "rb").read()
            cases = {"half": data[:len(data) // 2], "header": data[:12]}
            for name, broken in cases.items():
                p = self.tul(f"e: try [{DECODE} #{{{broken.hex()}}}] print either error! = type? e [e/id] ['decoded]")
                self.assertEqual((fmt, name, p.stdout.decode().strip()), (fmt, name, "bad-media"))
            # Flipped bytes decode or give bad-media, and never crash.
            for at in range(len(data) // 7, len(data), max(1, len(data) // 9)):
                flipped = bytearray(data)
                flipped[at] ^= 0x55
                p = self.tul(f"e: try [{DECODE} #{{{bytes(flipped).hex()}}}] print either error! = type? e [e/id] ['decoded]")
                self.assertIn(p.stdout.decode().strip(), ["bad-media", "decoded"], (fmt, at, p.stderr.decode()))
        open(self.path("empty.png"), "wb").close()
        p = self.tul(f"e: try [{DECODE} %empty.png] print e/id")
        self.assertEqual(p.stdout.decode().strip(), "cannot-open")
        p = self.tul(f"print mold {DECODE} #{{}}")
        self.assertEqual(p.stdout.decode().strip(), "none")

    def test_huge_png_header_without_pixels(self):
        import struct
        import zlib
        ihdr = struct.pack(">IIBBBBB", 65535, 65535, 8, 6, 0, 0, 0)
        chunk = struct.pack(">I", len(ihdr)) + b"IHDR" + ihdr + struct.pack(">I", zlib.crc32(b"IHDR" + ihdr))
        data = b"\x89PNG\r\n\x1a\n" + chunk
        p = self.tul(f"e: try [{DECODE} #{{{data.hex()}}}] print e/id")
        self.assertIn(p.stdout.decode().strip(), ["bad-media", "no-memory"])

    def test_huge_claims_are_refused_before_allocating(self):
        u16 = lambda v: v.to_bytes(2, "little")
        u32 = lambda v: v.to_bytes(4, "little")
        # A GIF screen of 65535x65535 around a 1x1 frame.
        gif = b"GIF89a" + u16(65535) + u16(65535) + bytes([0x80, 0, 0]) + bytes(6) + \
            b"," + u16(0) + u16(0) + u16(1) + u16(1) + bytes([0]) + bytes([2, 2, 0x44, 0x01, 0]) + b";"
        # A 65535x65535 24-bit BMP without its rows, and an RLE8 one that ends at once.
        bmp = b"BM" + u32(54) + bytes(4) + u32(54) + u32(40) + u32(65535) + u32(65535) + u16(1) + u16(24) + \
            bytes(24)
        rle = b"BM" + u32(58 + 4) + bytes(4) + u32(58) + u32(40) + u32(65535) + u32(65535) + u16(1) + u16(8) + \
            u32(1) + bytes(20) + bytes(4) + bytes([0, 1])
        for name, data in [("gif", gif), ("bmp", bmp), ("rle", rle)]:
            p = self.tul(f"e: try [{DECODE} #{{{data.hex()}}}] print e/id")
            self.assertEqual((name, p.stdout.decode().strip()), (name, "bad-media"))


if __name__ == "__main__":
    unittest.main()
