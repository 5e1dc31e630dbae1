#!/usr/bin/env bash
# Fails when the product's sources read or write a machine number, or class
# or case a byte, through the C or C++ locale. Such code works on a machine
# with the "C" locale and breaks on a German desktop, where strtod reads
# "229.60" as 229 and printf("%.2f") writes "229,60". Use the forms of
# common/PlainText.h (std::from_chars / std::to_chars underneath) instead.
# The user's locale keeps deciding the log's date and time format and the
# German number format of texts shown to people; those use neither of these.
#
# Usage: scripts/check-locale-free.sh [SOURCE_ROOT]   (exit 1 with the lines found)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

dirs=()
for d in common service console einvoice gui tools; do [ -d "$d" ] && dirs+=("$d"); done
files=$(find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -not -path 'einvoice/toolkit/data/*' | sort)

found=0
check() {   # check DESCRIPTION EXTENDED-REGEX
    local hits
    # Comment lines are skipped: they may name what they avoid.
    hits=$(grep -nHE "$2" $files | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' || true)
    if [ -n "$hits" ]; then
        printf '%s:\n%s\n\n' "$1" "$hits"
        found=1
    fi
}

check "Numbers parsed through the C locale (use plain::ParseDouble / plain::ParseInt)" \
  '\b(strtod|strtof|strtold|atof|atoi|atol|atoll|strtol|strtoll|strtoul|strtoull|wcstod|wcstol|wcstoul)[[:space:]]*\('
check "Numbers parsed or written through the C++ string conversions (use plain::ParseInt / plain::Digits)" \
  '\bstd::(sto(d|f|ld|i|l|ll|ul|ull)|to_string|to_wstring)[[:space:]]*\('
check "Floating-point conversions of printf or scanf follow LC_NUMERIC (use plain::Fixed or std::to_chars)" \
  '"([^"\\%]|\\.|%%)*%[-+ #0]*[0-9*]*(\.[0-9*]*)?(hh|h|ll|l|L|q|j|z|t)?[aAeEfFgG]([^"\\]|\\.)*"'
check "Character classes and case of the C library follow LC_CTYPE (use plain::IsDigit, plain::ToLower, ...)" \
  '(\b|std::)(isalpha|isdigit|isalnum|isspace|isupper|islower|isxdigit|ispunct|isprint|isgraph|iscntrl|isblank|toupper|tolower|iswalpha|iswdigit|iswspace|towupper|towlower)[[:space:]]*\(|#include[[:space:]]*<(cctype|ctype\.h)>'
check "std::regex classes characters through the C++ locale (use PCRE2)" \
  '\bstd::w?regex\b|#include[[:space:]]*<regex>'
check "Collation and case-blind comparison follow the locale (compare bytes, or plain::Lowered)" \
  '\b(strcoll|strxfrm|wcscoll|wcsxfrm|strcasecmp|strncasecmp)[[:space:]]*\(|std::collate\b'
check "The global C++ locale changes how every stream writes numbers" \
  'std::locale::global|\.imbue[[:space:]]*\('

if [ $found -ne 0 ]; then
  echo "check-locale-free: the lines above depend on the locale" >&2
  exit 1
fi
echo "check-locale-free: $(echo "$files" | wc -l) files, no locale-dependent number or character handling"
