#!/usr/bin/env python3
"""Gives the keycap pictures of the cut-down colour emoji font code points of
their own, U+E000 plus the digit, so that the program draws them as single
characters without shaping text: the font reaches them only through a
ligature of the digit and U+20E3 (after U+FE0F is dropped).

Usage: keycaps_to_pua.py SUBSET.ttf OUT.ttf
"""
import sys

from fontTools.ttLib import TTFont


def main(source, destination):
    font = TTFont(source)
    cmap = font.getBestCmap()
    ligatures = {}
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for subtable in lookup.SubTable:
            if subtable.LookupType == 7:  # extension
                subtable = subtable.ExtSubTable
            if subtable.LookupType != 4:
                continue
            for first, entries in subtable.ligatures.items():
                for ligature in entries:
                    ligatures[(first, *ligature.Component)] = ligature.LigGlyph
    combiner = cmap[0x20E3]
    keycaps = {}
    for digit in range(10):
        glyph = ligatures.get((cmap[0x30 + digit], combiner))
        if glyph is None:
            sys.exit(f"keycaps_to_pua: no keycap ligature for {digit} in {source}")
        keycaps[0xE000 + digit] = glyph
    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap.update(keycaps)
    font.save(destination)


if __name__ == "__main__":
    main(*sys.argv[1:3])
