#pragma once

#include "ImportCounters.h"
#include "TableDef.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace korvan {

class Cursor;
class DbfTable;

// How texts of the source are read as dates (and times) of the target.
struct ImportDataFormats {
    QString dateOrder = QStringLiteral("MDY"); // the order of day, month and year: "DMY", "MDY", "YMD"
    QChar dateSeparator = u'.';
    QChar timeSeparator = u':';
    bool fourDigitYear = true;
};

// A source text read as a date of the target. Empty (no date, ok) for an empty text, a text of
// nothing but separators and blanks, and the null date "18991230". Otherwise the trimmed text is
// read as day, month and year in FORMATS' order and separator, then in the user's own short date
// order and separator, then as yyyy-MM-dd; ok is false when none of them gives a calendar date.
struct ImportDate {
    bool ok = true;
    QDate date; // null for an empty date
};
ImportDate convertImportDate(const QString &text, const ImportDataFormats &formats);

// The same reading with the user's short date format looked up once, for a copy of many records.
class ImportDateReader {
public:
    explicit ImportDateReader(const ImportDataFormats &formats);
    ImportDate read(QStringView text) const;

private:
    QChar m_separator;
    QString m_order;
    bool m_fourDigitYear;
    QChar m_userSeparator;
    QString m_userOrder;
};


// One mapping line resolved against both tables.
struct ImportMapping {
    int target = -1; // field of the target table
    int source = -1; // field of the source cursor
};
// Resolves "TARGET=SOURCE" lines: names trimmed and matched without regard to case; a line
// without "=" or with an empty source part is ignored, and so is a name either side lacks. No
// lines at all map every target field to the source field of the same name.
QList<ImportMapping> resolveImportMappings(const QStringList &lines, const DbfTable &target, const Cursor &source);

// Copies every record of a source cursor into a table (append mode): walks the source from its
// first record, converts the mapped fields, and appends one record per source record.
//
// It knows no windows: it reports through its signals (started, totalKnown, countersChanged at
// every serve, finished) and takes Pause and Cancel through its slots. With showProgress on (and
// an application object) it serves the event loop between runs of records, so a progress window
// listening to it (the window's ImportProgress) stays live and the main window usable.
class ImportFromDataSet : public QObject {
    Q_OBJECT

public:
    enum class Mode { Append };

    // The date order of the data formats is the user's (shortDateOrder()) at construction.
    explicit ImportFromDataSet(QObject *parent = nullptr);
    ~ImportFromDataSet() override;

    void setDataSet(DbfTable *table) { m_target = table; }
    DbfTable *dataSet() const { return m_target; }
    void setSourceDataset(Cursor *cursor) { m_source = cursor; }
    Cursor *sourceDataset() const { return m_source; }
    void setMode(Mode mode) { m_mode = mode; }
    Mode mode() const { return m_mode; }
    void setMappings(const QStringList &lines) { m_mappings = lines; }
    QStringList &mappings() { return m_mappings; }
    ImportDataFormats &dataFormats() { return m_formats; }
    void setTitleStatus(const QString &text) { m_titleStatus = text; }
    const QString &titleStatus() const { return m_titleStatus; }
    // Whether Execute serves the event loop for a progress window; on by default. AnimatedStatus
    // is the same setting.
    void setShowProgress(bool on) { m_showProgress = on; }
    bool showProgress() const { return m_showProgress; }
    void setAnimatedStatus(bool on) { m_showProgress = on; }
    bool animatedStatus() const { return m_showProgress; }

    // Runs the copy. A call while the copy runs (from an event it serves) does nothing and
    // returns the counters so far. An error opening the source or the target leaves before anything is shown
    // (StoreError); any later error ends the copy quietly, keeping the records written. Returns
    // the counters, also available afterwards through counters().
    ImportCounters Execute();

    const ImportCounters &counters() const { return m_counters; }
    bool wasCancelled() const { return m_cancelled; }
    // When writing the target failed during the last Execute (a full disk): the system's error
    // number of the first failed write, else 0. The records written are counters().added.
    int writeError() const { return m_writeError; }
    bool isRunning() const { return m_running; }
    bool isPaused() const { return m_paused; }
    bool isCancelRequested() const { return m_cancelRequested; }

public slots:
    // Ends the copy before the next record; what was written stays. Only while it runs.
    void requestCancel();
    // Holds the copy before the next record until it is continued or cancelled. Only while it runs.
    void setPaused(bool paused);

signals:
    // Execute has opened both tables and begins the walk; STATUS is titleStatus().
    void started(const QString &status);
    // The number of records of the source, known once the walk stands on its first record.
    void totalKnown(qint64 total);
    // The counters at each serve of the event loop, and while held.
    void countersChanged(const korvan::ImportCounters &counters);
    void pausedChanged(bool paused);
    void cancelRequested();
    // The copy has ended (completed, cancelled or failed) with these counters.
    void finished(const korvan::ImportCounters &counters);

private:
    void serveEvents();
    void waitWhilePaused();

    DbfTable *m_target = nullptr;
    Cursor *m_source = nullptr;
    Mode m_mode = Mode::Append;
    QStringList m_mappings;
    ImportDataFormats m_formats;
    QString m_titleStatus = QStringLiteral("Importing...");
    bool m_showProgress = true;

    ImportCounters m_counters;
    bool m_cancelled = false;
    int m_writeError = 0;
    bool m_running = false;
    bool m_serving = false;
    bool m_paused = false;
    bool m_cancelRequested = false;
};

} // namespace korvan
