#!/bin/sh
# Times our four-photo collage against libvips doing the same decode, resize and placement on the
# same generated inputs (4x6 frame at 600 dpi, four 24 MP JPEGs), and prints the ratio.
#   bench/imaging/compare_vips.sh [build folder] [rounds]
set -eu
BUILD=${1:-$(dirname "$0")/../../build}
ROUNDS=${2:-5}
OURS_BIN="$BUILD/bin/bench_composition"
VIPS_BIN="$BUILD/bin/bench_vips_collage"
[ -x "$OURS_BIN" ] || { echo "not built: $OURS_BIN (cmake --build $BUILD --target bench_composition)"; exit 1; }
[ -x "$VIPS_BIN" ] || { echo "not built: $VIPS_BIN (needs libvips-dev; cmake --build $BUILD --target bench_vips_collage)"; exit 1; }

DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
echo "generating inputs in $DIR ..."
"$OURS_BIN" --export "$DIR"

VIPS=$("$VIPS_BIN" "$DIR" "$ROUNDS")
set -- $("$OURS_BIN" --collage "$DIR" "$ROUNDS")
OURS=$1 PEAK=$2

printf 'collage, ours : %.3f s (median of %d, peak RSS %s MiB)\n' "$OURS" "$ROUNDS" "$PEAK"
printf 'collage, vips : %.3f s (median of %d)\n' "$VIPS" "$ROUNDS"
printf 'ratio ours/vips: %.2f (goals: ratio <= 1.5, ours < 1.5 s)\n' "$(echo "$OURS / $VIPS" | bc -l)"
