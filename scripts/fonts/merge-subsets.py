#!/usr/bin/python3
"""Joins the WOFF subsets of one web font into a single TrueType file.

Usage: merge-subsets.py OUTPUT.ttf SUBSET.woff...

The subsets are cut from one font: they share the glyph names, metrics and
tables, and each maps a slice of the characters. The first subset is the base;
every glyph of the others that the base lacks is copied over with its metrics,
components and character mapping. Tables that hold one entry per glyph and that
the base does not need (hdmx, LTSH, VDMX) are dropped so they cannot go stale.
"""

import sys

from fontTools.ttLib import TTFont


def copy_glyph(name, source, target, glyf, hmtx, glyph_order):
    if name in glyf.glyphs:
        return
    glyph = source["glyf"][name]
    if glyph.isComposite():
        for component in glyph.components:
            copy_glyph(component.glyphName, source, target, glyf, hmtx, glyph_order)
    glyf.glyphs[name] = glyph
    hmtx.metrics[name] = source["hmtx"][name]
    glyph_order.append(name)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    output, inputs = argv[1], argv[2:]
    base = TTFont(inputs[0])
    base.flavor = None
    for table in ("hdmx", "LTSH", "VDMX"):
        if table in base:
            del base[table]
    glyph_order = list(base.getGlyphOrder())
    glyf = base["glyf"]
    hmtx = base["hmtx"]
    cmap_tables = [t for t in base["cmap"].tables if t.isUnicode()]
    units = base["head"].unitsPerEm

    for path in inputs[1:]:
        subset = TTFont(path)
        if subset["head"].unitsPerEm != units:
            sys.stderr.write("%s: units per em differ from %s\n" % (path, inputs[0]))
            return 1
        # Make sure every glyph is decompiled while the subset is open.
        subset_glyf = subset["glyf"]
        for codepoint, name in subset.getBestCmap().items():
            for table in cmap_tables:
                if codepoint > 0xFFFF and table.format == 4:
                    continue
                table.cmap.setdefault(codepoint, name)
            if name not in glyf.glyphs:
                subset_glyf[name].expand(subset_glyf)
                copy_glyph(name, subset, base, glyf, hmtx, glyph_order)

    glyf.glyphOrder = glyph_order
    base.setGlyphOrder(glyph_order)
    base["maxp"].numGlyphs = len(glyph_order)
    base["hhea"].numberOfHMetrics = len(glyph_order)
    base.save(output)
    merged = TTFont(output)
    print("%s: %d glyphs, %d characters" % (output, len(merged.getGlyphOrder()), len(merged.getBestCmap())))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
