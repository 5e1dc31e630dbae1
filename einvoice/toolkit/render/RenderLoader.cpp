/*
 * Looks up the renderer module's entry function once per process and calls it through a plain C
 * function pointer. The caller gets the PDF back through a callback that copies the bytes into a
 * std::string. A module that cannot be loaded becomes an ESxError carrying the loader's message. A
 * rendering failure becomes an ESxError carrying the text the renderer wrote into a fixed buffer.
 */
#include "render/RenderLoader.h"

#include "base/Errors.h"
#include "base/SiblingModule.h"

#include <dlfcn.h>

#include <mutex>

namespace sx::render {

namespace {

using RenderFunction = int (*)(const char*, size_t, const char*, int, void (*)(void*, const char*, size_t), void*,
                               char*, size_t);

RenderFunction LoadRenderer(std::string& problem) {
    static std::once_flag once;
    static RenderFunction function = nullptr;
    static std::string loadProblem;
    // call_once runs the lookup at most once when it returns normally. A null result and its
    // message are kept, so later calls report the same problem without trying again.
    std::call_once(once, [] {
        function = reinterpret_cast<RenderFunction>(base::LoadSiblingSymbol(
            kRendererModule, "sx_render_html_to_pdf", "Darstellungsmodul", RTLD_NOW | RTLD_LOCAL, loadProblem));
    });
    problem = loadProblem;
    return function;
}

}  // namespace

std::string RenderPdf(const std::string& html, const PdfOptions& options) {
    std::string problem;
    RenderFunction render = LoadRenderer(problem);
    if (render == nullptr) throw ESxError(problem);
    std::string pdf;
    // Zero-filled, so the message is terminated even when the renderer fails without writing one.
    char error[512] = {};
    // A lambda without captures converts to a plain function pointer, as the C entry needs. The
    // output string reaches it as the context pointer.
    auto sink = [](void* context, const char* data, size_t size) {
        static_cast<std::string*>(context)->assign(data, size);
    };
    if (render(html.data(), html.size(), options.title.c_str(), options.markAsVisualization ? 1 : 0, sink, &pdf, error,
               sizeof error) != 0) {
        throw ESxError(error);
    }
    return pdf;
}

}  // namespace sx::render
