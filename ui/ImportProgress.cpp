/*
 * Links a copier's signals to a progress window and the busy pointer. started opens a fresh window
 * only when the copier asks for progress, while counters and the total are passed to it as they
 * come. finished shows the final counters, then close() removes the window and restores the
 * pointer.
 */
#include "ImportProgress.h"

#include "ImportFromDataSet.h"
#include "ImportProgressDialog.h"

#include <QApplication>

namespace korvan {

ImportProgress::ImportProgress(ImportFromDataSet *copier) : QObject(copier), m_copier(copier)
{
    connect(copier, &ImportFromDataSet::started, this, &ImportProgress::open);
    connect(copier, &ImportFromDataSet::totalKnown, this, [this](qint64 total) {
        if (m_dialog)
            m_dialog->setTotal(total);
    });
    connect(copier, &ImportFromDataSet::countersChanged, this, [this](const ImportCounters &counters) {
        if (m_dialog)
            m_dialog->setCounters(counters);
    });
    connect(copier, &ImportFromDataSet::finished, this, [this](const ImportCounters &counters) {
        if (m_dialog)
            m_dialog->setCounters(counters);
        close();
    });
}

void ImportProgress::open(const QString &status)
{
    m_busyPointer = true;
    // The busy pointer is set even when no window is shown; m_busyPointer lets close() restore it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!m_copier->showProgress())
        return;
    // A window left from an earlier copy is deleted before a new one is made.
    delete m_dialog.data();
    m_dialog = new ImportProgressDialog(status, QApplication::activeWindow());
    connect(m_dialog.data(), &ImportProgressDialog::pausedChanged, m_copier, &ImportFromDataSet::setPaused);
    connect(m_dialog.data(), &ImportProgressDialog::cancelRequested, m_copier, &ImportFromDataSet::requestCancel);
    // A window gone before the copy ended (its parent closed) ends the copy, as Cancel does.
    connect(m_dialog.data(), &QObject::destroyed, m_copier, &ImportFromDataSet::requestCancel);
    m_dialog->show();
    emit shown(m_dialog.data());
}

void ImportProgress::close()
{
    if (m_dialog) {
        // Disconnected first, so the destroyed signal of this deliberate deletion does not ask the
        // ended copy to cancel.
        m_dialog->disconnect(m_copier);
        m_dialog->finish();
        delete m_dialog.data();
    }
    if (m_busyPointer) {
        m_busyPointer = false;
        QApplication::restoreOverrideCursor();
    }
}

} // namespace korvan
