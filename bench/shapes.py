#!/usr/bin/env python3
"""Pathological mnemocode programs for the benchmark and the exactness check.

Usage: shapes.py SHAPE COUNT OUT

  literal   one named value whose string literal is COUNT bytes long
  labels    one function with COUNT labels, each marking a jump to the next
  functions COUNT functions of three statements, each calling the one before
  named     COUNT named values in one function, each pushed once
  globals   COUNT global variables, every other one given a value

Every line ends in CR LF; the program translates without error.
"""
import sys


def literal(count, out):
    out.write(b".DEFINE MAIN\r\n.TEXT\r\nS \"")
    chunk = b"abcdefghij" * 100000
    left = count
    while left > 0:
        out.write(chunk[:min(left, len(chunk))])
        left -= len(chunk)
    out.write(b"\"\r\n.CODE\r\nPUSHC S\r\nRET\r\n.END\r\n")


def labels(count, out):
    out.write(b".DEFINE MAIN X\r\n.CODE\r\n")
    for i in range(count):
        out.write(b"L%d: LOADAL X\r\nJNZ L%d\r\n" % (i, (i + 1) % count))
    out.write(b"RET\r\n.END\r\n")


def functions(count, out):
    for i in range(count):
        out.write(b".DEFINE F%d A\r\n.CODE\r\nLOADAL A\r\nCALL F%d\r\nRET\r\n" % (i, max(i - 1, 0)))
    out.write(b".END\r\n")


def named(count, out):
    out.write(b".DEFINE MAIN\r\n.TEXT\r\n")
    for i in range(count):
        out.write(b"K%d %d\r\n" % (i, i))
    out.write(b".CODE\r\n")
    for i in range(count):
        out.write(b"PUSHC K%d\r\n" % ((i * 7919) % count))
    out.write(b"RET\r\n.END\r\n")


def globals_(count, out):
    out.write(b".GLOBAL G0\r\n")
    for i in range(1, count):
        out.write(b"G%d %s\r\n" % (i, b"%d" % i if i % 2 else b"\"g\""))
    out.write(b".ENDGLOB\r\n.DEFINE MAIN\r\n.CODE\r\nRET\r\n.END\r\n")


SHAPES = {"literal": literal, "labels": labels, "functions": functions, "named": named,
          "globals": globals_}

if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in SHAPES:
        sys.exit(__doc__)
    with open(sys.argv[3], "wb") as out:
        SHAPES[sys.argv[1]](int(sys.argv[2]), out)
