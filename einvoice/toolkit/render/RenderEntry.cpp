// The renderer's module: Qt is loaded with it only when a rendering is made,
// so checks start without it.
#include "render/PdfRenderer.h"

#include <cstring>
#include <exception>

// Exported with C linkage and default visibility so the loader can find it by this exact name. It
// returns 0 after handing the PDF to sink, or 1 with the exception text in error.
extern "C" __attribute__((visibility("default"))) int sx_render_html_to_pdf(const char* html, size_t htmlLength,
                                                                            const char* title, int mark,
                                                                            void (*sink)(void*, const char*, size_t),
                                                                            void* context, char* error,
                                                                            size_t errorLength) {
    try {
        // The HTML is taken by length, so it need not be NUL-terminated, but title must be. Any
        // nonzero mark sets markAsVisualization.
        const std::string pdf = sx::render::HtmlToPdf(std::string(html, htmlLength), {title, mark != 0});
        // pdf is a local that is destroyed on return, so sink must copy the bytes before
        // returning.
        sink(context, pdf.data(), pdf.size());
        return 0;
    } catch (const std::exception& e) {
        if (errorLength > 0) {
            // strncpy does not terminate a message that fills the buffer, so the next line always
            // writes the terminator.
            std::strncpy(error, e.what(), errorLength - 1);
            error[errorLength - 1] = '\0';
        }
        return 1;
    }
}
