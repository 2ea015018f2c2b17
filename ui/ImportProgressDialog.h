#pragma once

#include "ImportCounters.h"

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

namespace korvan {

class CopyAnimation;

// The window a dataset copy shows while it runs: the status line, a bar over the records of the
// source (hidden when there are none), the counters, and "Cancel" (also Esc and the close box)
// and "Pause", which reads "Continue" while the copy is held. A tool window above the program's
// windows; not modal, so the main window stays usable.
class ImportProgressDialog : public QDialog {
    Q_OBJECT

public:
    explicit ImportProgressDialog(const QString &title, QWidget *parent = nullptr);

    void setTotal(qint64 total);
    void setCounters(const ImportCounters &counters);
    bool isPaused() const { return m_paused; }
    bool isCancelled() const { return m_cancelled; }
    // Closes the window for good (Cancel and the close box only ask the copy to stop).
    void finish();

    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *pauseButton() const { return m_pause; }
    QProgressBar *progressBar() const { return m_bar; }
    CopyAnimation *animation() const { return m_animation; }
    QString statusText() const;
    // The value shown beside CAPTION ("Added:", "Errors:", ...); empty when there is no such line.
    QString counterText(const QString &caption) const;

signals:
    void cancelRequested();
    void pausedChanged(bool paused);

public slots:
    void requestCancel();
    void togglePause();
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_status = nullptr;
    QProgressBar *m_bar = nullptr;
    CopyAnimation *m_animation = nullptr;
    QLabel *m_values[6] = {};
    QPushButton *m_cancel = nullptr;
    QPushButton *m_pause = nullptr;
    qint64 m_total = 0;
    int m_scale = 1; // records per step of the bar, so that its int range holds any count
    bool m_paused = false;
    bool m_cancelled = false;
    bool m_finished = false;
};

} // namespace korvan
