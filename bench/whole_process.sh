#!/usr/bin/env bash
# Whole-process conversion of generated models, both ways and through glTF (a .glb export and its
# import), against the I/O floor measured beside it: reading the input and writing a file of the
# output's size, in 1 MiB blocks as the tool does, into the same folder. Prints for each size,
# direction and job count the best wall time of RUNS runs, the floor, their ratio, the peak resident
# set against its bound (binary size + 64 MB; for the export the .glb's size + 64 MB; the import has
# none) and the least CPU time (user and system, all threads); then how the wall and CPU times grew
# from the smallest to the largest size, which should follow the vertices (a small model leaves some
# of many threads idle, so its wall time at the default jobs grows more slowly than the work).
#   bench/whole_process.sh [BUILD_DIR] [VERTICES...]        (default 250000 1000000)
#   RUNS=3 JOBS="default 2 1" TMPDIR_BENCH=/dev/shm REPLACE=1 (replace an output that holds the same bytes)
# Files go to a RAM disk when there is one, so that a slow disk does not hide the tool's own costs.
set -euo pipefail
build="${1:-build}"
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(250000 1000000)
runs="${RUNS:-3}"
read -r -a jobs <<<"${JOBS:-default 2 1}"
gmfkit="$(cd "$build" && pwd)/gmfkit"
dir="$(mktemp -d "${TMPDIR_BENCH:-/dev/shm}/gmfkit-bench.XXXXXX" 2>/dev/null || mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir"
echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), folder $dir, best of $runs"

# "wall peak_kB cpu" of one run of a command (cpu: user and system time of all its threads).
measure() {
  /usr/bin/time -f '%e %M %U %S' -o time.out "$@" >/dev/null 2>&1
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' time.out
}
# Best wall time, highest peak and least CPU time over the runs.
best() {
  local w m c bw="" bm=0 bc=""
  for _ in $(seq "$runs"); do
    read -r w m c < <(measure "$@")
    if [ -z "$bw" ] || awk "BEGIN { exit !($w < $bw) }"; then bw=$w; fi
    if [ -z "$bc" ] || awk "BEGIN { exit !($c < $bc) }"; then bc=$c; fi
    [ "$m" -gt "$bm" ] && bm=$m
  done
  echo "$bw $bm $bc"
}
# The floor: the input read and a file of the output's size written, as one command.
floor_cmd() {  # input output_bytes
  local mib=$((($2 + 1048575) / 1048576))
  bash -c "dd if='$1' of=/dev/null bs=1M status=none && rm -f floor.out && dd if=/dev/zero of=floor.out bs=1M count=$mib status=none"
}
export -f floor_cmd

declare -A walls cpus
printf '%-9s %-9s %-7s %8s %8s %6s %9s %9s %7s\n' vertices direction jobs wall_s floor_s ratio peak_MB bound_MB cpu_s
for v in "${sizes[@]}"; do
  "$gmfkit" generate --vertices "$v" model.gmf >/dev/null
  "$gmfkit" decompile model.gmf -o model_txt.gmf >/dev/null
  "$gmfkit" export model.gmf -o model.glb >/dev/null 2>&1
  binary=$(stat -c %s model.gmf)
  text=$(stat -c %s model_txt.gmf)
  glb=$(stat -c %s model.glb)
  for direction in decompile compile export import; do
    case $direction in
      decompile) input=model.gmf out=out_txt.gmf outsize=$text bound=$(((binary + 64000000) / 1000000)) ;;
      compile) input=model_txt.gmf out=out.gmf outsize=$binary bound=$(((binary + 64000000) / 1000000)) ;;
      export) input=model.gmf out=out.glb outsize=$glb bound=$(((glb + 64000000) / 1000000)) ;;
      import) input=model.glb out=back.gmf outsize=$binary bound=- ;;
    esac
    read -r fw _ < <(best bash -c "floor_cmd $input $outsize")
    for j in "${jobs[@]}"; do
      flag=()
      [ "$j" = default ] || flag=(-j "$j")
      # Each run writes a new file, as the floor does (replacing a file that holds the same bytes
      # costs a comparison more: REPLACE=1 measures that instead).
      if [ "${REPLACE:-0}" = 1 ]; then
        read -r w m c < <(best "$gmfkit" "${flag[@]}" "$direction" "$input" -o "$out" --no-backup)
      else
        read -r w m c < <(best bash -c 'rm -f "$1"; shift; exec "$@"' _ "$out" "$gmfkit" "${flag[@]}" "$direction" "$input" -o "$out")
      fi
      walls[$v,$direction,$j]=$w
      cpus[$v,$direction,$j]=$c
      printf '%-9s %-9s %-7s %8s %8s %6s %9s %9s %7s\n' "$v" "$direction" "$j" "$w" "$fw" \
        "$(awk "BEGIN { printf \"%.2f\", $w / ($fw > 0 ? $fw : 0.01) }")" $((m * 1024 / 1000000)) "$bound" "$c"
    done
  done
  cmp model.gmf out.gmf && cmp model_txt.gmf out_txt.gmf && cmp model.glb out.glb && cmp model.gmf back.gmf ||
    { echo "$v vertices: a round trip changed the bytes"; exit 1; }
  echo "$v vertices: binary $((binary / 1000000)) MB, document $((text / 1000000)) MB, .glb $((glb / 1000000)) MB," \
    "both ways and through glTF byte-identical"
done
if [ ${#sizes[@]} -gt 1 ]; then
  first=${sizes[0]} last=${sizes[-1]}
  for direction in decompile compile export import; do
    for j in "${jobs[@]}"; do
      echo "$direction -j $j: $last / $first vertices = $(awk "BEGIN { printf \"%.2f\", $last / $first }") x the vertices," \
        "$(awk "BEGIN { a = ${walls[$first,$direction,$j]}; printf \"%.2f\", ${walls[$last,$direction,$j]} / (a > 0 ? a : 0.01) }") x the time," \
        "$(awk "BEGIN { a = ${cpus[$first,$direction,$j]}; printf \"%.2f\", ${cpus[$last,$direction,$j]} / (a > 0 ? a : 0.01) }") x the CPU time"
    done
  done
fi
