#!/usr/bin/env bash
# Time and peak memory of laying out hostile but valid XML invoices as PDF
# (`einvoice-check --render`, a new process per case): a note without
# blanks, many notes, many lines, long item names, long words. Every case is
# first checked (result 2) so that only invoices the checker accepts count.
#
#   bash bench/render-limits.sh            all cases
#   CASES="note-1mb lines-2k" bash bench/render-limits.sh
#   TIME_LIMIT=300 bash bench/render-limits.sh   seconds before a case is stopped
#
# Output: one line per case: name, XML size, check result, render wall
# seconds, render CPU seconds (user + system), peak resident memory of the render
# process, PDF pages. On a busy machine the CPU seconds are the fairer figure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
if [ -z "${NO_BUILD:-}" ]; then cmake --build "$build" --target einvoice-check pdf-xpansion pdf-xpansion-render >/dev/null; fi
check=$build/app/einvoice-check
limit=${TIME_LIMIT:-120}
work=$(mktemp -d /tmp/qdx-render-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

# repeat N TEXT: TEXT N times, without a line end.
repeat() { awk -v n="$1" -v t="$2" 'BEGIN { ORS = ""; for (i = 0; i < n; i++) print t }'; }
# letters N: N letters without a blank.
letters() { head -c "$1" /dev/zero | tr '\0' 'x'; }
# words N: about N characters of words and blanks.
words() { repeat $(($1 / 12)) "Lorem ipsum "; }

# invoice NOTES LINES NAME: a valid CII invoice; NOTES is the XML of the notes,
# LINES the number of lines (100.00 each), NAME the item name of every line.
invoice() {
  local notes=$1 lines=$2 name=$3
  local total=$((lines * 100)) tax=$((lines * 19)) gross=$((lines * 119))
  cat <<XML
<?xml version="1.0" encoding="UTF-8"?>
<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"
 xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100"
 xmlns:udt="urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100">
<rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>urn:cen.eu:en16931:2017</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter></rsm:ExchangedDocumentContext>
<rsm:ExchangedDocument><ram:ID>R-BENCH-1</ram:ID><ram:TypeCode>380</ram:TypeCode><ram:IssueDateTime><udt:DateTimeString format="102">20240307</udt:DateTimeString></ram:IssueDateTime>
XML
  cat "$notes"
  echo '</rsm:ExchangedDocument><rsm:SupplyChainTradeTransaction>'
  awk -v n="$lines" -v name="$name" 'BEGIN { for (i = 1; i <= n; i++) printf "<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument><ram:LineID>%d</ram:LineID></ram:AssociatedDocumentLineDocument><ram:SpecifiedTradeProduct><ram:Name>%s</ram:Name></ram:SpecifiedTradeProduct><ram:SpecifiedLineTradeAgreement><ram:NetPriceProductTradePrice><ram:ChargeAmount>100.00</ram:ChargeAmount></ram:NetPriceProductTradePrice></ram:SpecifiedLineTradeAgreement><ram:SpecifiedLineTradeDelivery><ram:BilledQuantity unitCode=\"HUR\">1</ram:BilledQuantity></ram:SpecifiedLineTradeDelivery><ram:SpecifiedLineTradeSettlement><ram:ApplicableTradeTax><ram:TypeCode>VAT</ram:TypeCode><ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19</ram:RateApplicablePercent></ram:ApplicableTradeTax><ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>100.00</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation></ram:SpecifiedLineTradeSettlement></ram:IncludedSupplyChainTradeLineItem>\n", i, name }'
  cat <<XML
<ram:ApplicableHeaderTradeAgreement><ram:BuyerReference>04011000-12345-67</ram:BuyerReference>
<ram:SellerTradeParty><ram:Name>Lieferant GmbH</ram:Name><ram:PostalTradeAddress><ram:PostcodeCode>10115</ram:PostcodeCode><ram:CityName>Berlin</ram:CityName><ram:CountryID>DE</ram:CountryID></ram:PostalTradeAddress><ram:SpecifiedTaxRegistration><ram:ID schemeID="VA">DE123456789</ram:ID></ram:SpecifiedTaxRegistration></ram:SellerTradeParty>
<ram:BuyerTradeParty><ram:Name>Kunde AG</ram:Name><ram:PostalTradeAddress><ram:PostcodeCode>80331</ram:PostcodeCode><ram:CityName>München</ram:CityName><ram:CountryID>DE</ram:CountryID></ram:PostalTradeAddress></ram:BuyerTradeParty>
</ram:ApplicableHeaderTradeAgreement><ram:ApplicableHeaderTradeDelivery/>
<ram:ApplicableHeaderTradeSettlement><ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>
<ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>58</ram:TypeCode><ram:PayeePartyCreditorFinancialAccount><ram:IBANID>DE02120300000000202051</ram:IBANID></ram:PayeePartyCreditorFinancialAccount></ram:SpecifiedTradeSettlementPaymentMeans>
<ram:ApplicableTradeTax><ram:CalculatedAmount>$tax.00</ram:CalculatedAmount><ram:TypeCode>VAT</ram:TypeCode><ram:BasisAmount>$total.00</ram:BasisAmount><ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19</ram:RateApplicablePercent></ram:ApplicableTradeTax>
<ram:SpecifiedTradeSettlementHeaderMonetarySummation><ram:LineTotalAmount>$total.00</ram:LineTotalAmount><ram:TaxBasisTotalAmount>$total.00</ram:TaxBasisTotalAmount><ram:TaxTotalAmount currencyID="EUR">$tax.00</ram:TaxTotalAmount><ram:GrandTotalAmount>$gross.00</ram:GrandTotalAmount><ram:DuePayableAmount>$gross.00</ram:DuePayableAmount></ram:SpecifiedTradeSettlementHeaderMonetarySummation>
</ram:ApplicableHeaderTradeSettlement></rsm:SupplyChainTradeTransaction></rsm:CrossIndustryInvoice>
XML
}

# note FILE TEXT-COMMAND...: one note whose content the command prints.
note() {
  local file=$1
  shift
  { printf '<ram:IncludedNote><ram:Content>'; "$@"; printf '</ram:Content></ram:IncludedNote>\n'; } >"$file"
}

make_case() {
  local name=$1 xml=$work/$1.xml notes=$work/$1.notes
  : >"$notes"
  case $name in
    plain) invoice "$notes" 1 Beratung ;;
    note-100kb) note "$notes" letters 100000; invoice "$notes" 1 Beratung ;;
    note-1mb) note "$notes" letters 1000000; invoice "$notes" 1 Beratung ;;
    note-60mb) note "$notes" letters 60000000; invoice "$notes" 1 Beratung ;;
    note-words-10mb) note "$notes" words 10000000; invoice "$notes" 1 Beratung ;;
    note-breaks) note "$notes" repeat 200000 'x\n'; invoice "$notes" 1 Beratung ;;
    notes-20k) repeat 20000 "<ram:IncludedNote><ram:Content>$(words 300)</ram:Content></ram:IncludedNote>" >"$notes"; invoice "$notes" 1 Beratung ;;
    lines-2k) invoice "$notes" 2000 Beratung ;;
    lines-5k) invoice "$notes" 5000 Beratung ;;
    lines-20k) invoice "$notes" 20000 Beratung ;;
    lines-60k) invoice "$notes" 60000 Beratung ;;
    names-2k-words) invoice "$notes" 2000 "$(words 2000)" ;;
    names-500-letters) invoice "$notes" 500 "$(letters 20000)" ;;
    *) echo "unknown case $name" >&2; exit 2 ;;
  esac >"$xml"
}

cases=${CASES:-plain note-100kb note-1mb note-60mb note-words-10mb note-breaks notes-20k lines-2k lines-5k lines-20k lines-60k names-2k-words names-500-letters}
printf '%-18s %7s %6s %9s %7s %8s %6s\n' case xml-MB check wall-s cpu-s peak-MB pages
for c in $cases; do
  make_case "$c"
  xml=$work/$c.xml pdf=$work/$c.pdf
  mb=$(awk -v b="$(stat -c %s "$xml")" 'BEGIN { printf "%.1f", b / 1e6 }')
  result=$("$check" "$xml" 2>/dev/null | head -1 | awk '{ print $2 }') || true
  rm -f "$pdf"
  status=0
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" timeout "$limit" "$check" --render "$pdf" "$xml" >/dev/null 2>"$work/err" || status=$?
  read -r seconds user sys kb < <(tail -n 1 "$work/time") || { seconds=?; user=0; sys=0; kb=0; }
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  if [ "$status" = 124 ]; then seconds=">$limit"; fi
  pages=$( [ -s "$pdf" ] && pdfinfo "$pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }' || echo -)
  printf '%-18s %7s %6s %9s %7s %8s %6s\n' "$c" "$mb" "${result:-?}" "$seconds" "$cpu" "$((kb / 1024))" "${pages:--}"
  rm -f "$xml" "$pdf" "$work/$c.notes"
done
