#!/bin/sh
# Builds the page project into <out dir> for embedding: installs its locked packages when they
# are missing, then runs its build script.
#   build-page.sh <page dir> <out dir> <stamp file>
set -eu
page=$1 out=$2 stamp=$3
cd "$page"
if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund
fi
npm run build -- --outDir "$out" --emptyOutDir
touch "$stamp"
