# Draws the logos (SVG) and the banner source (HTML) of the page into the folder given.
import sys
OUT = sys.argv[1] if len(sys.argv) > 1 else "."
GLYPHS = {
    "V": ("M0 0L4 10L8 0", 8),
    "A": ("M0 10L4 0L8 10M1.5 6.5H6.5", 8),
    "N": ("M0 10V0L7 10V0", 7),
    "D": ("M0 0H3A5 5 0 0 1 3 10H0Z", 8),
    "R": ("M0 10V0H4.5A2.75 2.75 0 0 1 4.5 5.5H0M4 5.5L7 10", 7.25),
    "E": ("M6 0H0V10H6M0 5H5", 6),
    "L": ("M0 0V10H6", 6),
    "Z": ("M0 0H7L0 10H7", 7),
    "K": ("M0 0V10M6.5 0L1 5.5M2.8 3.8L7 10", 7),
}
GAP = 2.2

def word_width(word):
    return sum(GLYPHS[c][1] for c in word) + GAP * (len(word) - 1)

def word(word, cx, top, height, color, stroke=1.5):
    """Stroke capitals, centred at cx, filling [top, top+height] including the stroke."""
    k = height / (10 + stroke)
    w = word_width(word)
    x0 = cx - (w * k) / 2
    parts, x = [], 0.0
    for c in word:
        d, gw = GLYPHS[c]
        parts.append(f'<path transform="translate({x:.2f} 0)" d="{d}"/>')
        x += gw + GAP
    return (f'<g transform="translate({x0:.2f} {top + stroke / 2 * k:.2f}) scale({k:.4f})" fill="none" '
            f'stroke="{color}" stroke-width="{stroke}" stroke-linejoin="miter" stroke-miterlimit="2.5" '
            f'stroke-linecap="square">' + "".join(parts) + "</g>")

def wordmark(x, y, w, h, frame=2.0):
    """Family word mark: ZELK in a black frame of w x h at (x, y)."""
    return (f'<rect x="{x + frame / 2}" y="{y + frame / 2}" width="{w - frame}" height="{h - frame}" '
            f'fill="none" stroke="#000" stroke-width="{frame}"/>'
            + word("ZELK", x + w / 2, y + h * 0.28, h * 0.44, "#000", stroke=1.7))

def emblem(x, y, scale, shadow_id=None):
    """The runtime's emblem, 82 x 66: two crossing blue bars forming a V."""
    f = f' filter="url(#{shadow_id})"' if shadow_id else ""
    return (f'<g transform="translate({x} {y}) scale({scale})"{f}>'
            '<path d="M0 0H20L51 66H31Z" fill="#0BB5FE" stroke="#0BB5FE" stroke-width="2" stroke-linejoin="round"/>'
            '<path d="M82 0H62L31 66H51Z" fill="#0175A7" stroke="#0175A7" stroke-width="2" stroke-linejoin="round" opacity="0.92"/>'
            '<path d="M41 44.7L51 66H31Z" fill="#014E70"/>'
            '<circle cx="41" cy="10" r="5" fill="#85DAFE"/>'
            '</g>')

splash = f'''<svg xmlns="http://www.w3.org/2000/svg" width="230" height="229" viewBox="0 0 230 229">
<defs><filter id="s" x="-100%" y="-100%" width="300%" height="300%"><feDropShadow dx="-25" dy="25" stdDeviation="25" flood-color="#000" flood-opacity="0.12"/></filter></defs>
<rect x="0.5" y="0.5" width="228" height="228" rx="16" fill="#FFFFFF" stroke="#E7E8EA" stroke-width="1"/>
{wordmark(73.35, 37.8, 82.3, 32)}
{emblem(74, 95, 1, "s")}
{word("VANDREL", 114.5, 171.6, 18.4, "#444749")}
</svg>
'''

logo = f'''<svg xmlns="http://www.w3.org/2000/svg" width="228" height="32" viewBox="0 0 228 32">
{wordmark(0, 0, 82.3, 32)}
<line x1="98.5" y1="6" x2="98.5" y2="26" stroke="#C5C7C8" stroke-width="1"/>
{emblem(115, 0, 40 / 82)}
{word("VANDREL", 194, 10, 12, "#444749", stroke=1.6)}
</svg>
'''

open(OUT + "/splash-zelk-vandrel.svg", "w").write(splash)
open(OUT + "/logo-zelk-vandrel.svg", "w").write(logo)

# Banner: an abstract strip in shades of blue.
import random
random.seed(7)
bands = []
x = -60
while x < 1660:
    w = random.uniform(40, 160)
    skew = random.uniform(20, 60)
    color = random.choice(["#34C1FE", "#0BB5FE", "#85DAFE", "#019EE1", "#0175A7", "#AEE6FF"])
    op = random.uniform(0.10, 0.35)
    bands.append(f'<path d="M{x:.1f} 48L{x + skew:.1f} 0H{x + skew + w:.1f}L{x + w:.1f} 48Z" fill="{color}" opacity="{op:.2f}"/>')
    x += w * random.uniform(0.5, 1.1)
banner = f'''<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="48" viewBox="0 0 1600 48">
<defs><linearGradient id="g" x1="0" x2="1" y1="0" y2="0">
<stop offset="0" stop-color="#002738"/><stop offset="0.35" stop-color="#014E70"/>
<stop offset="0.7" stop-color="#0175A7"/><stop offset="1" stop-color="#019EE1"/></linearGradient>
<linearGradient id="v" x1="0" x2="0" y1="0" y2="1"><stop offset="0" stop-color="#fff" stop-opacity="0.10"/><stop offset="1" stop-color="#000" stop-opacity="0.18"/></linearGradient></defs>
<rect width="1600" height="48" fill="url(#g)"/>
{"".join(bands)}
<rect width="1600" height="48" fill="url(#v)"/>
<path d="M0 40C300 28 520 46 800 34S1300 22 1600 30" fill="none" stroke="#AEE6FF" stroke-opacity="0.35" stroke-width="1.2"/>
</svg>
'''
open(OUT + "/banner.html", "w").write('<!doctype html><html style="overflow:hidden"><body style="margin:0;background:#000;overflow:hidden"><style>svg{display:block}</style>' + banner + '</body></html>')
