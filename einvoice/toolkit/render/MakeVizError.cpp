// Writes viz-error.pdf, the document the preview shows when no rendering of
// an invoice could be made.
#include "render/PdfRenderer.h"

#include <fstream>
#include <iostream>

// Takes exactly one argument, the output path: any other count prints the usage and exits with 2,
// a rendering failure exits with 1, and success exits with 0.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make-viz-error OUT.pdf\n";
        return 2;
    }
    // Fixed HTML that goes through the same HTML-to-PDF path as invoices, so this page gets the
    // same A4 page, font and margins.
    const std::string html = R"(<html><body>
<p style="font-size:20pt; font-weight:bold; color:#8a1c1c;">Keine Darstellung möglich</p>
<p style="font-size:11pt;">Für dieses Dokument konnte keine Ansicht erzeugt werden.</p>
<p style="font-size:11pt;">Mögliche Gründe:</p>
<ul style="font-size:11pt;">
<li>Die Datei ist keine lesbare elektronische Rechnung (CII oder UBL).</li>
<li>Die Datei ist keine gültige PDF-Rechnung mit eingebetteten Rechnungsdaten.</li>
<li>Die Vorlage für die Rechnungsansicht (act.invtpl) fehlt oder ist fehlerhaft.</li>
</ul>
<p style="font-size:11pt;">Der Statustext über der Vorschau nennt das Ergebnis der Prüfung.</p>
</body></html>)";
    try {
        const std::string pdf = sx::render::HtmlToPdf(html, {"Keine Darstellung möglich", false});
        // Binary mode writes the PDF bytes unchanged, and the temporary stream is flushed and
        // closed at the end of this statement.
        std::ofstream(argv[1], std::ios::binary).write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
    } catch (const std::exception& e) {
        std::cerr << "make-viz-error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
