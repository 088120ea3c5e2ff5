# A rendered "photograph" of the controller: the front view with light and depth, on transparency.
import sys
OUT = sys.argv[1] if len(sys.argv) > 1 else "."
def bevel(x0, y0, x1, y1, b):
    return f"M{x0+b} {y0}H{x1-b}L{x1} {y0+b}V{y1-b}L{x1-b} {y1}H{x0+b}L{x0} {y1-b}V{y0+b}Z"
line = 'stroke="#8F9193" stroke-width="0.7" fill="none"'
parts = []
parts.append('<rect x="1" y="1" width="189.6" height="229" rx="2" fill="url(#body)" stroke="#5C5F60" stroke-width="0.8"/>')
for cx in [14.2 + i * 13.58 for i in range(6)] + [109.1 + i * 13.66 for i in range(6)]:
    parts.append(f'<circle cx="{cx}" cy="18" r="5.5" fill="url(#screw)" stroke="#2E3132" stroke-width="0.6"/>'
                 f'<line x1="{cx-3}" y1="{18+3}" x2="{cx+3}" y2="{18-3}" stroke="#2E3132" stroke-width="1.1"/>')
for cx in [14.0, 26.6, 64.2, 76.8, 114.4, 127.0, 164.6, 177.2]:
    parts.append(f'<circle cx="{cx}" cy="213" r="5.5" fill="url(#screw)" stroke="#2E3132" stroke-width="0.6"/>'
                 f'<line x1="{cx-3}" y1="{213+3}" x2="{cx+3}" y2="{213-3}" stroke="#2E3132" stroke-width="1.1"/>')
parts.append('<rect x="94.5" y="1" width="2.6" height="30.5" fill="#5C5F60"/><rect x="94.5" y="199.8" width="2.6" height="30.2" fill="#5C5F60"/>')
for y in [31.65, 54.65, 176.65, 199.65]:
    parts.append(f'<line x1="1" y1="{y}" x2="190.6" y2="{y}" stroke="#000" stroke-opacity="0.6" stroke-width="0.8"/>'
                 f'<line x1="1" y1="{y+0.8}" x2="190.6" y2="{y+0.8}" stroke="#fff" stroke-opacity="0.08" stroke-width="0.6"/>')
parts.append('<rect x="103.2" y="40.6" width="39.6" height="12.4" rx="2" fill="#191C1D" stroke="#5C5F60" stroke-width="0.6"/>')
for cx in [110.1, 123, 135.9]:
    parts.append(f'<circle cx="{cx}" cy="46.8" r="3.6" fill="#0C0F10" stroke="#444749" stroke-width="0.5"/>')
for x0, x1 in [(12.1, 32.3), (48.8, 69)]:
    parts.append(f'<path d="{bevel(x0, 61, x1, 96.3, 2.5)}" fill="#191C1D" stroke="#5C5F60" stroke-width="0.6"/>')
parts.append('<rect x="19.5" y="68.3" width="5.4" height="5.4" fill="#2E3132" stroke="#5C5F60" stroke-width="0.4"/>')
parts.append('<rect x="56.2" y="68.3" width="5.4" height="5.4" fill="#2E3132" stroke="#5C5F60" stroke-width="0.4"/>')
parts.append('<circle cx="22.2" cy="85" r="2.9" fill="#D12A2A" stroke="#2E3132" stroke-width="0.5"/>')
parts.append('<circle cx="58.9" cy="85" r="5.2" fill="url(#screw)" stroke="#2E3132" stroke-width="0.5"/>')
for x in [151.4, 159.87, 168.33, 176.8]:
    parts.append(f'<rect x="{x}" y="59.6" width="5.4" height="5.4" fill="#2E3132" stroke="#5C5F60" stroke-width="0.4"/>')
parts.append(f'<path d="{bevel(12.1, 150.1, 69, 170.3, 2.5)}" fill="#0C0F10" stroke="#5C5F60" stroke-width="0.6"/>')
for i, x in enumerate([19.5, 31.8, 44.1, 56.4]):
    fill = "#C9FF4D" if i == 0 else "#2E3132"
    parts.append(f'<rect x="{x}" y="157.83" width="5.4" height="5.4" fill="{fill}" stroke="#5C5F60" stroke-width="0.4"/>')
parts.append('<rect x="16.5" y="154.8" width="11.4" height="11.4" rx="5.7" fill="#C9FF4D" fill-opacity="0.25"/>')
parts.append(f'<path d="{bevel(119.8, 150.1, 152.3, 170.3, 2.5)}" fill="#0C0F10" stroke="#5C5F60" stroke-width="0.6"/>')
parts.append('<rect x="128.5" y="157.83" width="5.4" height="5.4" fill="#2E3132"/><rect x="138.2" y="157.83" width="5.4" height="5.4" fill="#2E3132"/>')
parts.append('<circle cx="123.05" cy="184.15" r="6.15" fill="#0C0F10" stroke="#5C5F60" stroke-width="0.6"/><circle cx="123.05" cy="184.15" r="3.2" fill="#191C1D"/>')
# word mark
parts.append('<rect x="19.85" y="111.55" width="41.7" height="15.1" fill="none" stroke="#E1E3E4" stroke-width="1.3"/>')
letters = ["M0 0H6V1.6L1.9 6.4H6V8H0V6.4L4.1 1.6H0Z", "M0 0H5V1.5H1.6V3.25H4.4V4.75H1.6V6.5H5V8H0Z",
           "M0 0H1.6V6.4H5V8H0Z", "M0 0H1.6V3.3L4.4 0H6.4L3 3.9L6.6 8H4.6L2 5L1.6 5.5V8H0Z"]
for off, d in zip([0, 8.5, 16, 23.5], letters):
    parts.append(f'<path transform="translate({19.2+6.45+off} {110.9+4.2})" d="{d}" fill="#E1E3E4"/>')
parts.append('<path d="M33.4 230V238.6L36.2 243.3H78V240.3H113.7V243.3H155.5L158.3 238.6V230Z" fill="#8F9193" stroke="#5C5F60" stroke-width="0.7"/>')
front = "".join(parts)
svg = f'''<svg xmlns="http://www.w3.org/2000/svg" width="760" height="760" viewBox="-52 -30 310 310">
<defs>
<linearGradient id="body" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#373A3B"/><stop offset="0.5" stop-color="#1D2021"/><stop offset="1" stop-color="#111415"/></linearGradient>
<linearGradient id="side" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="#0C0F10"/><stop offset="1" stop-color="#252629"/></linearGradient>
<radialGradient id="screw" cx="0.35" cy="0.35" r="0.8"><stop offset="0" stop-color="#C5C7C8"/><stop offset="1" stop-color="#5C5F60"/></radialGradient>
<filter id="shadow" x="-30%" y="-30%" width="160%" height="160%"><feDropShadow dx="6" dy="10" stdDeviation="9" flood-color="#000" flood-opacity="0.35"/></filter>
<linearGradient id="sheen" x1="0" y1="0" x2="1" y2="0.6"><stop offset="0" stop-color="#fff" stop-opacity="0.10"/><stop offset="0.45" stop-color="#fff" stop-opacity="0"/></linearGradient>
</defs>
<g filter="url(#shadow)">
<path d="M190.6 3L206 12V221L190.6 230Z" fill="url(#side)" stroke="#2E3132" stroke-width="0.6"/>
{front}
<rect x="1" y="1" width="189.6" height="229" rx="2" fill="url(#sheen)"/>
</g>
</svg>'''
open(OUT + "/device.html", "w").write('<!doctype html><html style="overflow:hidden;background:transparent"><body style="margin:0;overflow:hidden;background:transparent"><style>svg{display:block}</style>' + svg + '</body></html>')
