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

private:
    QPdfDocument* document_;
    QPdfView* view_;
    QString current_;
};

}  // namespace qdx::gui
