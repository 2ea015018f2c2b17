#pragma once

#include "ImportProgressDialog.h"

#include <QObject>
#include <QPointer>

namespace korvan {

class ImportFromDataSet;

// The progress window of a dataset copy: while the copier runs with showProgress on, an
// ImportProgressDialog (parented to the active window) follows its signals, its Pause and Cancel
// go back to the copier, and the busy pointer shows over the program's windows. The window closes
// when the copy ends. Lives as a child of the copier.
class ImportProgress : public QObject {
    Q_OBJECT

public:
    explicit ImportProgress(ImportFromDataSet *copier);

    // The window while the copy runs, else null.
    ImportProgressDialog *dialog() const { return m_dialog; }

signals:
    // The window has been created and shown (for the program's tests and its own hooks).
    void shown(korvan::ImportProgressDialog *dialog);

private:
    void open(const QString &status);
    void close();

    ImportFromDataSet *m_copier;
    QPointer<ImportProgressDialog> m_dialog;
    bool m_busyPointer = false;
};

} // namespace korvan
