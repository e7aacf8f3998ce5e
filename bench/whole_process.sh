#!/usr/bin/env bash
# Whole-process conversion of a generated model, both ways: wall time (hyperfine) and peak memory
# against the 1.5 x (input + output) budget. Files go to a RAM disk when there is one, so that the
# disk's speed is not what is measured.
#   bench/whole_process.sh [BUILD_DIR] [VERTICES]
set -euo pipefail
build="${1:-build}"
vertices="${2:-1000000}"
gmfkit="$(cd "$build" && pwd)/gmfkit"
dir="$(mktemp -d "${TMPDIR_BENCH:-/dev/shm}/gmfkit-bench.XXXXXX" 2>/dev/null || mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$gmfkit" generate --vertices "$vertices" model.gmf
"$gmfkit" decompile model.gmf -o model_txt.gmf
binary=$(stat -c %s model.gmf)
text=$(stat -c %s model_txt.gmf)
echo "binary $((binary / 1000000)) MB, document $((text / 1000000)) MB"

peak() {  # peak resident set of a command, in bytes
  /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1 | awk '{ print $1 * 1024 }'
}
budget=$(( (binary + text) * 3 / 2 ))
for direction in decompile compile; do
  if [ "$direction" = decompile ]; then args=(decompile model.gmf -o out_txt.gmf); else args=(compile model_txt.gmf -o out.gmf); fi
  used=$(peak "$gmfkit" "${args[@]}")
  echo "$direction: peak $((used / 1000000)) MB of a $((budget / 1000000)) MB budget ($(awk "BEGIN { printf \"%.2f\", $used / ($binary + $text) }") x input + output)"
done
cmp model.gmf out.gmf && cmp model_txt.gmf out_txt.gmf && echo "both ways byte-identical"
if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs "${RUNS:-5}" \
    "$gmfkit decompile model.gmf -o out_txt.gmf" \
    "$gmfkit compile model_txt.gmf -o out.gmf"
fi
