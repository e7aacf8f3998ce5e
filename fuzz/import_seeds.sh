#!/bin/sh
# Seeds for fuzz_import, made at run time (the game's files are never committed, nor what is made
# of them): each binary below GMFKIT_CORPUS under 64 KB exported as a .glb and as a .gltf whose
# buffer is a data URI (the fuzz input is one file), into the folder given.
# Usage: fuzz/import_seeds.sh GMFKIT OUT   (GMFKIT the built gmfkit program)
set -eu
gmfkit=$1
out=$2
mkdir -p "$out"
[ -n "${GMFKIT_CORPUS:-}" ] || { echo "GMFKIT_CORPUS is not set: no corpus seeds" >&2; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
n=0
find "$GMFKIT_CORPUS" -type f -size -64k | while read -r f; do
  [ "$(head -c 3 "$f")" = GMI ] || continue
  n=$((n + 1))
  "$gmfkit" export -q --no-textures "$f" -o "$work/s.glb" >/dev/null 2>&1 || continue
  "$gmfkit" export -q --no-textures "$f" -o "$work/s.gltf" >/dev/null 2>&1 || continue
  cp "$work/s.glb" "$out/corpus$n.glb"
  uri="data:application/octet-stream;base64,$(base64 -w0 "$work/s.bin")"
  sed "s|\"uri\": \"s.bin\"|\"uri\": \"$uri\"|" "$work/s.gltf" >"$out/corpus$n.gltf"
  rm -f "$work"/*
done
echo "seeds in $out: $(ls "$out" | wc -l)"
