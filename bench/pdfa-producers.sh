#!/usr/bin/env bash
# False-alarm review on real producers: documents made PDF/A by Debian's
# tools are checked with einvoice-check --pdfa, and every finding is listed.
#   - LibreOffice Writer (headless): an invoice letter as PDF/A-2b and PDF/A-3b
#     (--convert-to with SelectPdfVersion 2 and 3), from plain text and from
#     HTML with a table, images, colours and several fonts;
#     and a form letter with fields, a check box, a bulleted list and symbols
#     (form fields, the OpenSymbol font);
#   - Ghostscript (-dPDFA=2 and 3, sRGB output intent): the same letter and
#     the PDF renderings our toolkit makes of the official example invoices;
#     a groff letter through PostScript (Type 1 fonts); the HTML letter with
#     a CMYK output intent (-sColorConversionStrategy=CMYK).
# The tools are installed here (libreoffice-writer-nogui, ghostscript), not in
# CI. WORK keeps the documents (default build/pdfa-producers).
source "$(dirname "$0")/pdfa/lib.sh"
qdx_install libreoffice-writer-nogui ghostscript fonts-dejavu-core fonts-liberation2 imagemagick >/dev/null
work=${WORK:-$build/pdfa-producers}
rm -rf "$work"
mkdir -p "$work/in" "$work/out" "$work/profile"

cat > "$work/in/brief.txt" <<'TXT'
Lieferant GmbH · Lieferantenstraße 20 · 80333 München

Rechnung Nr. 471102 vom 05.03.2018

Pos. Artikel                      Menge   Preis    Betrag
1    Trennblätter A4              20      9,90 €   198,00 €
2    Joghurt Banane               50      5,50 €   275,00 €

Summe netto 473,00 €, Umsatzsteuer 56,87 €, Gesamt 529,87 €
Zahlbar innerhalb von 30 Tagen ohne Abzug. IBAN DE02 1203 0000 0000 2020 51
TXT
# A logo with an alpha channel (a soft mask in the PDF) and one without.
/usr/bin/convert -size 120x40 xc:none -fill '#1f3a7a' -draw 'roundrectangle 0,0 119,39 8,8' -fill white -draw 'text 10,26 "LIEFERANT"' "$work/in/logo.png" 2>/dev/null || true
/usr/bin/convert -size 60x60 gradient:'#ffcc00-#cc3300' "$work/in/stempel.jpg" 2>/dev/null || true
cat > "$work/in/tabelle.html" <<'HTML'
<!DOCTYPE html><html lang="de"><head><meta charset="utf-8"><title>Rechnung 471102</title></head>
<body style="font-family: 'DejaVu Sans'">
<p><img src="logo.png" alt="Logo"> <img src="stempel.jpg" alt="Stempel"></p>
<h1 style="color:#1f3a7a">Rechnung 471102</h1>
<p style="font-family:'Liberation Serif'">Lieferant GmbH, Lieferantenstraße 20, 80333 München – <i>kursiv</i>, <b>fett</b></p>
<table border="1" style="border-collapse:collapse; background:#eef3ff">
<tr><th>Pos.</th><th>Artikel</th><th>Menge</th><th>Betrag</th></tr>
<tr><td>1</td><td>Trennblätter A4</td><td>20</td><td style="color:#a00000">198,00 €</td></tr>
<tr><td>2</td><td>Joghurt Banane</td><td>50</td><td>275,00 €</td></tr>
</table>
<p style="font-family:'DejaVu Sans Mono'">Gesamt: 529,87 € · IBAN DE02 1203 0000 0000 2020 51</p>
<p><a href="https://example.org/rechnung">Rechnung online</a></p>
</body></html>
HTML
cat > "$work/in/formular.html" <<'HTML'
<!DOCTYPE html><html lang="de"><head><meta charset="utf-8"><title>Rücksendung</title></head>
<body style="font-family: 'Liberation Sans'">
<h2>Rücksendeformular zu Rechnung 471102</h2>
<ul><li>Ware unbenutzt ✓</li><li>Originalverpackung → beigelegt</li><li>Menge ½ Karton, 20 % Rabatt, ≤ 30 Tage</li></ul>
<form action="https://example.org/ruecksendung">
<p>Name: <input type="text" name="name" value="Max Mustermann"></p>
<p><input type="checkbox" name="erstattung" checked> Erstattung auf das Konto</p>
<p>Grund: <select name="grund"><option>defekt</option><option>falsch geliefert</option></select></p>
</form>
</body></html>
HTML
cat > "$work/in/brief.roff" <<'ROFF'
.ps 16
\fBRechnung 471102\fP
.sp
.ps 11
\fILieferant GmbH\fP, Lieferantenstraße 20, 80333 München
.sp
Pos. 1: Trennblätter A4, 20 Stück zu 9,90 EUR, \fBBetrag 198,00 EUR\fP.
.br
Pos. 2: Joghurt Banane, 50 Stück zu 5,50 EUR, \f(HBBetrag 275,00 EUR\fP.
.sp
\f(CRSumme netto 473,00 EUR, Umsatzsteuer 56,87 EUR, Gesamt 529,87 EUR.\fP
ROFF
# LibreOffice: PDF/A-2b and PDF/A-3b.
for part in 2 3; do
  for src in brief.txt tabelle.html formular.html; do
    filter='pdf:writer_pdf_Export:{"SelectPdfVersion":{"type":"long","value":"'$part'"}}'
    infilter=()
    [ "${src##*.}" = html ] && infilter=(--infilter="HTML (StarWriter)")
    mkdir -p "$work/lo$part"
    soffice -env:UserInstallation=file://"$work/profile" --headless "${infilter[@]}" --convert-to "$filter" --outdir "$work/lo$part" "$work/in/$src" >/dev/null 2>&1 || true
    for f in "$work/lo$part"/*.pdf; do [ -f "$f" ] && mv "$f" "$work/out/libreoffice-pdfa$part-$(basename "$f")"; done
  done
done
# Ghostscript: the letter (via LibreOffice's plain PDF), the groff letter (PostScript) and the toolkit's renderings of official examples.
groff -k -Tps "$work/in/brief.roff" > "$work/in/groff.ps" 2>/dev/null || true
soffice -env:UserInstallation=file://"$work/profile" --headless --infilter="HTML (StarWriter)" --convert-to pdf --outdir "$work/in" "$work/in/tabelle.html" >/dev/null 2>&1 || true
n=0
while read -r xml; do
  n=$((n + 1))
  "$check" --render "$work/in/rendering-$n.pdf" "$xml" >/dev/null 2>&1 || true
done < <(find "$shared/einvoice/examples" -name '*.xml' | sort | head -n 4)
icc=$(find /usr/share/ghostscript /usr/share/color -name 'srgb.icc' -o -name 'sRGB*.icc' 2>/dev/null | head -n 1)
cat > "$work/in/PDFA_def.ps" <<PS
%!
[ /Title (Rechnung) /DOCINFO pdfmark
/ICCProfile ($icc) def
[/_objdef {icc_PDFA} /type /stream /OBJ pdfmark
[{icc_PDFA} << /N 3 >> /PUT pdfmark
[{icc_PDFA} ICCProfile (r) file /PUT pdfmark
[/_objdef {OutputIntent_PDFA} /type /dict /OBJ pdfmark
[{OutputIntent_PDFA} << /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile {icc_PDFA} /OutputConditionIdentifier (sRGB) >> /PUT pdfmark
[{Catalog} << /OutputIntents [ {OutputIntent_PDFA} ] >> /PUT pdfmark
PS
for part in 2 3; do
  for f in "$work"/in/tabelle.pdf "$work"/in/groff.ps "$work"/in/rendering-*.pdf; do
    [ -f "$f" ] || continue
    gs -q -dPDFA=$part -dBATCH -dNOPAUSE -dNOSAFER -dPDFACompatibilityPolicy=1 -sColorConversionStrategy=RGB \
      -sDEVICE=pdfwrite -sOutputFile="$work/out/ghostscript-pdfa$part-$(basename "${f%.*}").pdf" "$work/in/PDFA_def.ps" "$f" >/dev/null 2>&1 || true
  done
done
# Ghostscript with a CMYK output intent (its own default CMYK profile).
cmyk=$(find /usr/share/ghostscript /usr/share/color -name 'default_cmyk.icc' 2>/dev/null | head -n 1)
if [ -n "$cmyk" ] && [ -f "$work/in/tabelle.pdf" ]; then
  sed -e "s|($icc)|($cmyk)|" -e 's|<< /N 3 >>|<< /N 4 >>|' -e 's|(sRGB)|(CMYK)|' "$work/in/PDFA_def.ps" > "$work/in/PDFA_def_cmyk.ps"
  gs -q -dPDFA=2 -dBATCH -dNOPAUSE -dNOSAFER -dPDFACompatibilityPolicy=1 -sColorConversionStrategy=CMYK -sProcessColorModel=DeviceCMYK \
    -sDEVICE=pdfwrite -sOutputFile="$work/out/ghostscript-pdfa2-cmyk-tabelle.pdf" "$work/in/PDFA_def_cmyk.ps" "$work/in/tabelle.pdf" >/dev/null 2>&1 || true
fi
echo "Producers: $(ls "$work/out" | wc -l) documents in $work/out"
"$check" --pdfa "$work"/out/*.pdf || true
