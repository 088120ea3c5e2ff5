#!/bin/sh
# Redraws the page's images into public/assets. Needs python3, chromium and Debian's webp tools;
# the build itself needs none of them, since the results are kept in the repository.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
python3 "$here/page_images.py" "$out"
python3 "$here/device_picture.py" "$out"
shot() {
  chromium --headless --no-sandbox --disable-gpu --disable-background-networking --disable-component-update \
    --disable-sync --no-first-run --user-data-dir="$(mktemp -d)" --hide-scrollbars "$@" 2>/dev/null
}
shot --window-size=1600,200 --screenshot="$out/banner.png" "file://$out/banner.html"
shot --default-background-color=00000000 --window-size=760,760 --screenshot="$out/device.png" "file://$out/device.html"
assets="$here/../public/assets"
cwebp -quiet -q 82 -crop 0 0 1600 48 "$out/banner.png" -o "$assets/banner-halvik.webp"
cwebp -quiet -q 80 -alpha_q 90 "$out/device.png" -o "$assets/zelk-device.webp"
cp "$out/splash-zelk-vandrel.svg" "$out/logo-zelk-vandrel.svg" "$assets/"
