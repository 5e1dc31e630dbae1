// HTML to PDF through the renderer module beside this one (loaded on first use).
#pragma once

#include "render/PdfRenderer.h"

namespace sx::render {

// Raises ESxError when the renderer module is missing or fails.
std::string RenderPdf(const std::string& html, const PdfOptions& options);

inline constexpr const char* kRendererModule = "pdf-xpansion-render.so";

}  // namespace sx::render
