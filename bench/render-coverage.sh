#!/usr/bin/env bash
# How much of each invoice the rendering shows, against the official XRechnung visualisation:
# business-term values shown and codes shown with their German meaning, on the shared examples, the XML
# inside the shared hybrids and mutants of both (bench/render_coverage.py says how it matches).
#
#   bash bench/render-coverage.sh [--corpus shared,hybrids,mutants,own] [--count N] [--list] [--check OTHER/einvoice-check]
#
# Installs what the official stylesheets need (default-jre-headless libsaxonhe-java python3-lxml), builds
# einvoice-check and works in build/render-coverage (WORK); report.json there holds every missed value.
source "$(dirname "$0")/differential/lib.sh"
work=${WORK:-$build/render-coverage}
cmake --build "$build" --target einvoice-check pdf-xpansion pdf-xpansion-render >/dev/null
exec /usr/bin/python3 "$root/bench/render_coverage.py" --build "$build" --shared "$shared" --work "$work" "$@"
