#!/usr/bin/env bash
# Takes the rendering pictures of the README again (docs/rendering-*.png):
# official examples laid out by `einvoice-check --render`, pages as PNG at
# 72 dpi (595 x 842 pixels for A4) by pdftoppm.
#
#   bash bench/render-pictures.sh      (examples from $QDX_SHARED_DIR/einvoice or ../shared/einvoice)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
shared=${QDX_SHARED_DIR:-$root/../shared}/einvoice/examples
hybrids=$shared/../hybrids
cmake --build "$build" --target einvoice-check pdf-xpansion pdf-xpansion-render >/dev/null
work=$(mktemp -d /tmp/qdx-render-pictures-XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

# picture NAME EXAMPLE PAGES: docs/rendering-NAME-<page>.png for each page
# (EXAMPLE relative to the examples, or an absolute path).
picture() {
  local name=$1 example=$2 pages=$3
  case $example in /*) ;; *) example=$shared/$example ;; esac
  "$build/app/einvoice-check" --render "$work/$name.pdf" "$example" 2>/dev/null
  for page in $pages; do
    pdftoppm -r 72 -png -singlefile -f "$page" -l "$page" "$work/$name.pdf" "$root/docs/rendering-$name-$page"
    echo "docs/rendering-$name-$page.png"
  done
}

# The invoice inside a hybrid PDF, for the EXTENDED profile's payment terms.
qpdf --show-attachment=zugferd-invoice.xml "$hybrids/ZUGFeRDv2/correct/intarsys/EXTENDED/zugferd_2p0_EXTENDED_Fremdwaehrung.pdf" \
  >"$work/extended.xml"

picture cii-example1 en16931/cii/CII_example1.xml 1
picture xrechnung-ubl xrechnung-testsuite/technical-cases/cius/01.01_comprehensive_test_ubl.xml "1 2"
picture xrechnung-energy xrechnung-testsuite/business-cases/standard/03.04a-INVOICE_uncefact.xml 1
picture credit-note en16931/testfiles/CreditNote-Max_content.xml 1
picture skonto xrechnung-testsuite/business-cases/standard/01.10a-INVOICE_ubl.xml 1
picture extended-terms "$work/extended.xml" 1
picture bankgiro en16931/testfiles/BIS_Billing_30-Telefoni.xml "1 2"
