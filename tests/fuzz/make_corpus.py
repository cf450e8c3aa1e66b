#!/usr/bin/env python3
"""Writes the seed corpora in corpus/<target>/: small inputs in each target's
input layout, one per edge case of the library's rules. Run it again after
changing a layout; the files it writes are committed."""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def pick(modulus, residue, flags=0, mask=0):
    """The smallest byte b with b % modulus == residue and b & mask == flags."""
    for b in range(256):
        if b % modulus == residue and b & mask == flags:
            return b
    raise ValueError((modulus, residue, flags, mask))


# --- str_format_fuzz ------------------------------------------------------

SINKS = {"strformat": 0, "variable": 1, "fixed": 2}


def fmt_header(count, sink, erased=False, null_format=False):
    for b in range(256):
        if (b % 5 == count and b // 5 % 3 == SINKS[sink]
                and bool(b & 0x40) == erased and bool(b & 0x80) == null_format):
            return b
    raise ValueError((count, sink, erased, null_format))


def u8(v): return bytes([0, v])
def u16(v): return bytes([1]) + struct.pack("<H", v)
def i32(v): return bytes([2]) + struct.pack("<i", v)
def u32(v): return bytes([3]) + struct.pack("<I", v)
def u64(v): return bytes([4, 8]) + struct.pack("<Q", v)
def err(v): return bytes([5, 8]) + struct.pack("<Q", v)
def char(c): return bytes([6, ord(c)])
def cstr(b): return bytes([7, len(b)]) + b
def view(b): return bytes([8, len(b)]) + b
def null_view(): return bytes([8, 0xFF])


def string(b, source):
    """source: 0 String(), 1 from const char*, 2 from bytes, 3 from a view."""
    return bytes([9, len(b) * 4 + source]) + b


def fmt(values, text, sink="strformat", capacity=None, **kw):
    out = bytes([fmt_header(len(values), sink, **kw)])
    if sink == "fixed":
        out += bytes([capacity - 2])
    return out + b"".join(values) + text


STR_FORMAT = {
    "unexpected_type": fmt([i32(7)], b"Unexpected init type {}, continuing."),
    "hex_and_upper_x": fmt([u64(255), u64(255), u64(255)], b"{x} {} {X}"),
    "minus_one": fmt([i32(-1), i32(-1)], b"{}/{x}"),
    "error_code": fmt([err(0x1000), err(0x1000)], b"{} {x}", sink="variable"),
    "zero": fmt([u32(0), u16(0)], b"{}{ax}"),
    "close_before_open": fmt([char("q")], b"}{}"),
    "double_braces": fmt([view(b"ab")], b"{{}}"),
    "fixed_overflow": fmt([string(b"xyz", 2)], b"hello {} world",
                          sink="fixed", capacity=6),
    "four_values": fmt([u8(200), u16(65535), u32(0xFFFFFFFF), cstr(b"a\0b")],
                       b"{}-{}-{x}-{}-{}", erased=True),
    "no_braces": fmt([u8(1), char("z")], b"plain text"),
    "null_format": fmt([u8(1)], b"", null_format=True),
    "strings": fmt([string(b"a\0b", 1), string(b"a\0b", 3),
                    string(b"", 0), null_view()], b"[{}|{}|{}|{}]"),
    "unclosed": fmt([u8(5), u8(6)], b"{} {"),
}

# --- string_view_fuzz -----------------------------------------------------
# The pool starts with the null view at index 0; each view made is appended.


def sv_block(b): return bytes([0, len(b)]) + b
def sv_cstr(b): return bytes([1, len(b)]) + b
def sv_copy(i): return bytes([2, i])
def sv_same(i): return bytes([3, i])


def pos_npos(): return bytes([0])
def pos_below_npos(k): return bytes([1, k])
def pos_end(): return bytes([2])
def pos_past(k): return bytes([3, k])
def pos_any(v): return bytes([4]) + struct.pack("<Q", v)
def pos_in(p): return bytes([5, p])


def sv_find(i, c, pos): return bytes([4, i, ord(c)]) + pos
def sv_substr(i, start, count): return bytes([5, i]) + start + count
def sv_compare(i, j): return bytes([6, i, j])
def sv_at(i, p): return bytes([7, i]) + struct.pack("<H", p)


STRING_VIEW = {
    "find_abc": sv_block(b"abc") + sv_find(1, "c", pos_in(0))
    + sv_find(1, "a", pos_in(1)) + sv_find(1, "a", pos_end())
    + sv_find(1, "a", pos_npos()) + sv_find(1, "b", pos_below_npos(0)),
    "substr_hello": sv_block(b"hello") + sv_substr(1, pos_in(1), pos_in(3))
    + sv_substr(1, pos_in(3), pos_past(3)) + sv_substr(1, pos_end(), pos_in(1))
    + sv_substr(1, pos_in(2), pos_npos()) + sv_compare(2, 3)
    + sv_substr(1, pos_npos(), pos_npos()) + sv_substr(1, pos_any(1 << 40),
                                                      pos_in(0)),
    "null_vs_empty": sv_cstr(b"") + sv_compare(0, 1) + sv_block(b"")
    + sv_compare(1, 2) + sv_compare(0, 0),
    "embedded_nul": sv_block(b"a\0b") + sv_block(b"a\0c") + sv_cstr(b"a\0b")
    + sv_compare(1, 2) + sv_compare(1, 3) + sv_find(1, "b", pos_in(0))
    + sv_at(1, 2),
    "same_pointer": sv_block(b"xyzzy") + sv_same(1) + sv_copy(1)
    + sv_compare(1, 2) + sv_compare(1, 3) + sv_substr(1, pos_in(0), pos_in(5))
    + sv_compare(1, 4),
}

# --- string_builder_fuzz --------------------------------------------------
# The first byte is the fixed builder's capacity less 2.


def sb_op(k, flags=0):
    return pick(6, k, flags, 0xC0 if k == 5 else 0x80)


def sb_char(c, via=False): return bytes([sb_op(0, 0x80 if via else 0), ord(c)])
def sb_run(b, via=False): return bytes([sb_op(1, 0x80 if via else 0), len(b)]) + b
def sb_null_run(): return bytes([sb_op(2)])
def sb_string(b): return bytes([sb_op(3), len(b)]) + b
def sb_to_string(): return bytes([sb_op(4)])
def sb_move(): return bytes([sb_op(5, 0x40)])
def sb_new_fixed(capacity): return bytes([sb_op(5), capacity - 2])


STRING_BUILDER = {
    "runs_21_23": bytes([14]) + sb_run(b"a" * 21) + sb_run(b"b" * 23, via=True)
    + sb_to_string(),
    "fixed_4_abcdef": bytes([2]) + sb_run(b"abcdef") + sb_to_string(),
    "fixed_4_exact_then_one": bytes([2]) + sb_run(b"abcd") + sb_to_string()
    + sb_char("e", via=True) + sb_to_string(),
    "chars_hello": bytes([0]) + b"".join(sb_char(c) for c in "hello")
    + sb_to_string(),
    "empty_to_string": bytes([0]) + sb_to_string() + sb_null_run()
    + sb_run(b"") + sb_to_string(),
    "move_and_refix": bytes([5]) + sb_string(b"a\0b") + sb_move()
    + sb_char("c") + sb_new_fixed(2) + sb_run(b"xyz") + sb_new_fixed(16)
    + sb_run(b"0123456789abcdefg") + sb_to_string(),
}


def write(target, seeds):
    directory = os.path.join(HERE, "corpus", target)
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


write("str_format_fuzz", STR_FORMAT)
write("string_view_fuzz", STRING_VIEW)
write("string_builder_fuzz", STRING_BUILDER)
