#!/usr/bin/env python3
"""Writes the settings screen's character width table from Unicode's data files.

Usage: char_width_table.py VERSION EastAsianWidth.txt DerivedGeneralCategory.txt OUTPUT

Two cells for East Asian Width W and F, none for general categories Mn and Me and the Hangul
vowels and final consonants U+1160..U+11FF, one for everything else, save the few code points
the C library measures otherwise (below); the format characters
(category Cf) are listed apart, because the screen draws them as a replacement character.
DerivedGeneralCategory.txt is UnicodeData.txt's category field in ranges, with the version in
its first line, which UnicodeData.txt lacks. Both files must be of VERSION: a table made from
other data would measure differently on another build machine.
"""
import re
import sys

# EastAsianWidth.txt lists only assigned code points; its header gives these blocks' unassigned
# code points W (planes 2 and 3 up to their last two, which are noncharacters).
UNASSIGNED_WIDE = [(0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF), (0x20000, 0x2FFFD), (0x30000, 0x3FFFD)]
JAMO_JOINED = (0x1160, 0x11FF)
# Where the C library's wcwidth, and so every terminal that measures with it (tmux among them),
# departs from the properties, the screen follows it: a character measured otherwise than the
# terminal draws it pushes the rest of its row out of place. Hangul Jamo Extended-B's vowels and
# final consonants join the syllable before them as U+1160..U+11FF do; the circled numbers on
# black squares and the Yijing hexagram symbols are drawn wide.
C_LIBRARY_JOINED = [(0xD7B0, 0xD7C6), (0xD7CB, 0xD7FB)]
C_LIBRARY_WIDE = [(0x3248, 0x324F), (0x4DC0, 0x4DFF)]


def fail(message):
    sys.exit(f"char_width_table.py: {message}")


def read_property(path, name, version):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    header = re.fullmatch(rf"# {name}-(\S+)\.txt", lines[0].strip()) if lines else None
    if not header:
        fail(f"{path} does not start with '# {name}-<version>.txt'")
    if header.group(1) != version:
        fail(f"{path} is Unicode {header.group(1)}, but the character width table is pinned to Unicode "
             f"{version}; install that version's data (Debian's unicode-data package) or change the pin "
             f"in CMakeLists.txt together with the tests")
    values = {}
    for line in lines:
        data = line.split("#", 1)[0].strip()
        if not data:
            continue
        span, value = (field.strip() for field in data.split(";"))
        first, _, last = span.partition("..")
        for cp in range(int(first, 16), int(last or first, 16) + 1):
            values[cp] = value
    return values


def ranges(code_points):
    out = []
    for cp in sorted(code_points):
        if out and out[-1][1] + 1 == cp:
            out[-1][1] = cp
        else:
            out.append([cp, cp])
    return out


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    version, east_asian_width, general_category, output = sys.argv[1:]
    width_of = read_property(east_asian_width, "EastAsianWidth", version)
    category_of = read_property(general_category, "DerivedGeneralCategory", version)

    wide = {cp for cp, value in width_of.items() if value in ("W", "F")}
    for first, last in UNASSIGNED_WIDE:
        wide.update(cp for cp in range(first, last + 1) if cp not in width_of)
    for first, last in C_LIBRARY_WIDE:
        wide.update(range(first, last + 1))
    # A mark joins the character before it even where its block is wide (U+302A, U+3099).
    zero = {cp for cp, value in category_of.items() if value in ("Mn", "Me")}
    for first, last in [JAMO_JOINED] + C_LIBRARY_JOINED:
        zero.update(range(first, last + 1))
    wide -= zero
    widths = sorted([[first, last, 0] for first, last in ranges(zero)] + [[first, last, 2] for first, last in ranges(wide)])
    formats = ranges(cp for cp, value in category_of.items() if value == "Cf")

    rows = [f"// Made by cmake/char_width_table.py from Unicode {version}'s EastAsianWidth.txt and",
            "// DerivedGeneralCategory.txt. Ranges are sorted and do not overlap.",
            "",
            "// Code points of 0 or 2 cells; every other one takes 1.",
            "constexpr WidthRange kWidthRanges[] = {"]
    rows += [f"    {{0x{f:04X}, 0x{l:04X}, {w}}}," for f, l, w in widths]
    rows += ["};", "", "// Unicode's format characters (general category Cf).", "constexpr CharRange kFormatRanges[] = {"]
    rows += [f"    {{0x{f:04X}, 0x{l:04X}}}," for f, l in formats]
    rows += ["};", ""]
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
