#include "FocusStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

namespace qdx::gui {

namespace {

// A frame of two pixels in the highlight colour, inside the control's edge.
void DrawFocusFrame(const QStyleOption* option, QPainter* painter, const QRect& rect) {
    if (!(option->state & QStyle::State_HasFocus) || !(option->state & QStyle::State_Enabled)) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPen pen(option->palette.color(QPalette::Highlight), 2);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), 2, 2);
    painter->restore();
}

}  // namespace

void TFocusStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_PushButton) DrawFocusFrame(option, painter, option->rect);
}

void TFocusStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ToolButton || control == CC_ComboBox) DrawFocusFrame(option, painter, option->rect);
}

void TFocusStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    if (element == PE_FrameFocusRect) {
        // Check boxes and list entries: a solid frame rather than a faint dotted one.
        if (!(option->state & State_HasFocus) && !(option->state & State_KeyboardFocusChange) &&
            !(option->state & State_Selected)) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->setPen(QPen(option->palette.color(QPalette::Highlight), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    }
    if (element == PE_Frame && option->rect.width() > 2 && option->rect.height() > 2) {
        // Panels, lists and text boxes: a line one device pixel wide, so that
        // it shows at every scale (at 150 % a line of one logical pixel can
        // fall between the device pixels and vanish).
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(option->palette.color(QPalette::Window).darker(150), 0));
        painter->setBrush(Qt::NoBrush);
        const qreal dpr = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        const qreal inset = 0.5 / dpr;
        // The centres of the outermost device pixels.
        painter->drawRect(QRectF(option->rect).adjusted(inset, inset, -inset, -inset));
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void TFocusStyle::polish(QPalette& palette) {
    QProxyStyle::polish(palette);
    // Disabled texts (a ticked box that cannot be changed, a disabled
    // edit) stay readable: a darker grey than the style's.
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor readable = QColor((text.red() * 3 + window.red() * 2) / 5, (text.green() * 3 + window.green() * 2) / 5,
                                   (text.blue() * 3 + window.blue() * 2) / 5);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, readable);
    }
}

void InstallFocusStyle() { QApplication::setStyle(new TFocusStyle); }

}  // namespace qdx::gui
