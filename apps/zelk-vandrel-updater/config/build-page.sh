#!/bin/sh
# Builds the page project into <out dir> for embedding with its build script. Its locked
# packages come from the install step, never from the build.
#   build-page.sh <page dir> <out dir> <stamp file>
set -eu
page=$1 out=$2 stamp=$3
cd "$page"
if [ ! -d node_modules ]; then
  echo "build-page.sh: $(pwd)/node_modules is missing; run scripts/install-deps first" >&2
  exit 1
fi
npm run build -- --outDir "$out" --emptyOutDir
touch "$stamp"
