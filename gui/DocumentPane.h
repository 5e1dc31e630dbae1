// The preview's document pane: shows a PDF file, navigated like a browser
// pane by address ("about:blank" or "file:///<path>").
#pragma once

#include <QWidget>

class QPdfDocument;
class QPdfView;

namespace qdx::gui {

class DocumentPane : public QWidget {
    Q_OBJECT
public:
    explicit DocumentPane(QWidget* parent = nullptr);
    bool Busy() const;
    void Stop();
    // Raises std::runtime_error for an address it cannot show.
    void Navigate(const QString& address);
    QString currentFile() const { return current_; }
    int pageCount() const;
    // 1.0 is the page's width fitted to the pane (the start); Ctrl+wheel
    // changes it, Ctrl+0 goes back to fitted.
    qreal zoom() const;
    void ZoomBy(int steps);
    void ResetZoom();
    QPdfView* view() const { return view_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPdfDocument* document_;
    QPdfView* view_;
    QString current_;
    qreal fitted_ = 1.0;
};

}  // namespace qdx::gui
