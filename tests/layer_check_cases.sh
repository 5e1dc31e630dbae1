#!/usr/bin/env bash
# scripts/check-layers.sh on small planted source trees: a sound tree it must
# pass, and trees with one fault each that it must refuse, naming the fault.
#
# Usage: tests/layer_check_cases.sh scripts/check-layers.sh
set -u
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# A sound tree: the toolkit's base under its xml, the service on common.
sound=(
  'common/PlainText.h='
  'service/Std.h=#include "PlainText.h"'
  'service/Std.cpp=#include "Std.h"'
  'einvoice/toolkit/base/Finding.h=#include "PlainText.h"'
  'einvoice/toolkit/xml/XmlDoc.h=#include "base/Finding.h"'
  'einvoice/toolkit/xml/XmlDoc.cpp=#include "xml/XmlDoc.h"'
  'einvoice/toolkit/pdf/PdfReader.h=#include "xml/XmlDoc.h"'
  'einvoice/toolkit/render/Template.h=#include "base/Finding.h"'
  'gui/Main.cpp=#include "Std.h"'
  'tests/test_x.cpp=#include "BuildConfig.h"'
)

# expect CASE OUTPUT-REGEX [FILE=TEXT ...]: the sound tree with FILEs added or
# replaced; an empty regex means the check must pass.
expect() {
  local name=$1 regex=$2
  shift 2
  local dir=$work/$name spec path
  for spec in "${sound[@]}" "$@"; do
    path=$dir/${spec%%=*}
    mkdir -p "$(dirname "$path")"
    printf '%s\n' "${spec#*=}" > "$path"
  done
  local out rc
  out=$(bash "$check" "$dir" 2>&1)
  rc=$?
  if [ -z "$regex" ]; then
    [ $rc -eq 0 ] && return
  elif [ $rc -ne 0 ] && grep -qE "$regex" <<< "$out"; then
    return
  fi
  printf 'case %s: exit %d, expected %s, got:\n%s\n\n' "$name" $rc "${regex:-success}" "$out"
  failed=1
}

expect sound ''
expect upward 'toolkit/base -> toolkit/xml: includes a room upward: einvoice/toolkit/base/Finding.h:2' \
  'einvoice/toolkit/base/Finding.h=#include "PlainText.h"
#include "xml/XmlDoc.h"'
expect circle 'rooms include each other in a circle: .*toolkit/(base|xml)' \
  'einvoice/toolkit/base/Finding.h=#include "xml/XmlDoc.h"'
expect own_floor 'toolkit/render -> toolkit/pdf: includes a room on its own floor' \
  'einvoice/toolkit/render/Template.h=#include "pdf/PdfReader.h"'
expect parent_path 'einvoice/toolkit/xml/XmlDoc.h:1: "../base/Finding.h" is named from the including file' \
  'einvoice/toolkit/xml/XmlDoc.h=#include "../base/Finding.h"'
expect own_folder 'einvoice/toolkit/xml/XmlDoc.cpp:1: "XmlDoc.h" is named from the including file' \
  'einvoice/toolkit/xml/XmlDoc.cpp=#include "XmlDoc.h"'
expect two_directories '"Std.h" is held by more than one include directory' \
  'common/Std.h='
expect nowhere 'gui/Main.cpp:1: "Missing.h" is in no include directory' \
  'gui/Main.cpp=#include "Missing.h"'
expect toolkit_outside 'toolkit/xml -> service: the toolkit includes a room outside it' \
  'einvoice/toolkit/xml/XmlDoc.cpp=#include "Std.h"'
expect no_floor 'room toolkit/extra has no floor' \
  'einvoice/toolkit/extra/Extra.h=#include "base/Finding.h"'

[ $failed -eq 0 ] && echo "layer_check_cases: every planted fault found, the sound tree passes"
exit $failed
