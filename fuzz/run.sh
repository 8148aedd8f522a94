#!/usr/bin/env bash
# Runs every fuzz target for a fixed time, starting from the committed corpus.
# Usage: fuzz/run.sh BUILD_DIR SECONDS_PER_TARGET
# New inputs go to BUILD_DIR/corpus/<target>; a crash leaves its input in BUILD_DIR/artifacts and
# fails the run. To grow the committed corpus, merge the new inputs into fuzz/corpus/<target>:
#     BUILD_DIR/fuzz_<target> -merge=1 fuzz/corpus/<target> BUILD_DIR/corpus/<target>
# The targets record no allocation stacks (fuzz/asan_options.cpp); to see them for a crash, run
# its input again with them:
#     ASAN_OPTIONS=fast_unwind_on_malloc=0:malloc_context_size=30 BUILD_DIR/fuzz_<target> INPUT
set -euo pipefail

build=${1:?build folder}
seconds=${2:?seconds per target}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/artifacts"

status=0
for target in stored_texts settings_file page_text raise_note; do
    mkdir -p "$build/corpus/$target"
    options=()
    [[ -f "$here/$target.dict" ]] && options+=("-dict=$here/$target.dict")
    # Qt keeps caches for the whole process; a leak scan after each new input would only slow the
    # file and page targets down to a crawl.
    [[ $target == settings_file || $target == page_text ]] && options+=(-detect_leaks=0)
    echo "== fuzz_$target for ${seconds}s"
    "$build/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -max_len=65536 \
        -artifact_prefix="$build/artifacts/$target-" "${options[@]}" \
        "$build/corpus/$target" "$here/corpus/$target" || status=1
done
exit $status
