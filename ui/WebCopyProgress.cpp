#include "WebCopyProgress.h"

#include "WebCopy.h"
#include "WebCopyDialog.h"

namespace korvan {

WebCopyProgress::WebCopyProgress(WebCopy *copy) : QObject(copy), m_copy(copy)
{
    connect(copy, &WebCopy::started, this, &WebCopyProgress::open);
    connect(copy, &WebCopy::itemStarted, this, [this] {
        if (m_dialog)
            m_dialog->itemStarted();
    });
    connect(copy, &WebCopy::fileStarted, this, [this] {
        if (m_dialog)
            m_dialog->fileStarted();
    });
    connect(copy, &WebCopy::progress, this, [this](qint64 received, qint64 total, double bytesPerSecond) {
        if (m_dialog)
            m_dialog->setProgress(received, total, bytesPerSecond);
    });
    connect(copy, &WebCopy::finished, this, &WebCopyProgress::close);
}

void WebCopyProgress::open()
{
    if (!m_copy->showDialog)
        return;
    const WebCopyDialogTexts texts{m_copy->dlgCaption,       m_copy->dlgDwnload,    m_copy->dlgCancel,
                                   m_copy->dlgProgressLabel, m_copy->dlgFileOfLabel, m_copy->dlgRateLabel};
    m_dialog = std::make_unique<WebCopyDialog>(texts);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(m_dialog.get(), &WebCopyDialog::cancelRequested, m_copy, &WebCopy::cancel);
    m_dialog->show();
}

void WebCopyProgress::close()
{
    if (!m_dialog)
        return;
    m_dialog->setClosable(true);
    m_dialog->close();
    m_dialog.reset();
}

} // namespace korvan
