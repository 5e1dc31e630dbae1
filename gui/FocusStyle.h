// The program's style: the platform's, with a focus mark that every
// focusable control shows, the default button included.
#pragma once

#include <QProxyStyle>

namespace qdx::gui {

class TFocusStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void polish(QPalette& palette) override;
    using QProxyStyle::polish;
};

// Puts the style in place for the application (call once after the application object is made).
void InstallFocusStyle();

}  // namespace qdx::gui
