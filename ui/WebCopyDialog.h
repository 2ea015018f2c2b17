#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

namespace korvan {

class CopyAnimation;

// Texts of the progress window; WebCopy hands over its own.
struct WebCopyDialogTexts {
    QString caption = QStringLiteral("Downloading");
    QString download = QStringLiteral("Checking for update ZAV");
    QString cancel = QStringLiteral("Cancel");
    QString progressLabel = QStringLiteral("Progress :");
    QString fileOfLabel = QStringLiteral("of");
    QString rateLabel = QStringLiteral("Transfer rate :");
};

// The small window shown while WebCopy downloads: centred on the screen, above other windows,
// without title-bar buttons. It cannot be closed while the transfer runs; the main window stays
// usable (it is shown, not executed). No line names the file or the server.
class WebCopyDialog : public QDialog {
    Q_OBJECT

public:
    explicit WebCopyDialog(const WebCopyDialogTexts &texts, QWidget *parent = nullptr);

    // The caption becomes "<download> ..." as the item starts, before the server is contacted.
    void itemStarted();
    // A new file begins: the bar and the lines start over.
    void fileStarted();
    void setProgress(qint64 received, qint64 total, double bytesPerSecond);
    // Once the transfer has ended the window may be closed.
    void setClosable(bool closable) { m_closable = closable; }

    QString progressText() const;
    QString rateText() const;
    QPushButton *cancelButton() const { return m_cancel; }
    QProgressBar *progressBar() const { return m_bar; }
    CopyAnimation *animation() const { return m_animation; }

    // "512 bytes", "12.3 KB", "4.0 MB".
    static QString formatBytes(qint64 bytes);

signals:
    void cancelRequested();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    WebCopyDialogTexts m_texts;
    QProgressBar *m_bar = nullptr;
    CopyAnimation *m_animation = nullptr;
    QLabel *m_progress = nullptr;
    QLabel *m_rate = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_closable = false;
};

} // namespace korvan
