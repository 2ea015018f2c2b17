#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

namespace korvan {

class WebCopy;
class WebCopyDialog;

// The progress window of a download: while the WebCopy runs with showDialog on, a WebCopyDialog
// with the component's dlg* texts follows its signals, and its Cancel stops the file in
// progress. The window may be closed only once the download has ended, and closes then. Lives as
// a child of the component; create it before other listeners of progress, so they see the
// window already updated.
class WebCopyProgress : public QObject {
    Q_OBJECT

public:
    explicit WebCopyProgress(WebCopy *copy);

    // The window while the download runs, else null.
    WebCopyDialog *dialog() const { return m_dialog.get(); }

private:
    void open();
    void close();

    WebCopy *m_copy;
    std::unique_ptr<WebCopyDialog> m_dialog;
};

} // namespace korvan
