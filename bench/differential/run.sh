#!/usr/bin/env bash
# Differential harness: official-verdict against einvoice-check --json on the shared data, the mutation
# corpus and the hybrids built from it. Arguments go to run.py (see --help); WORK, SEED, COUNT, HYBRIDS,
# BUILD_DIR and QDX_SHARED_DIR change the defaults.
source "$(dirname "$0")/lib.sh"
exec /usr/bin/python3 "$root/bench/differential/run.py" --build "$build" --shared "$shared" "$@"
