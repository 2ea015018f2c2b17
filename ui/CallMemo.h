#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace korvan {

// The list of call-sign parts of the last split, kept by a memo control: an ordered list of
// lines that is cleared, filled and read by position. While the control is hidden (as it always
// is in the window) the lines live in the list alone: laying out a text document for them would
// cost more than the search they serve, and nobody sees it. They go into the document when the
// control is shown; what the user types into a shown memo becomes its lines.
class CallMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CallMemo(const QString &text, QWidget *parent = nullptr);

    void setLines(const QStringList &lines);
    const QStringList &lines() const { return m_lines; }
    // The line at INDEX; the empty text when there is none.
    QString line(int index) const { return m_lines.value(index); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillDocument();

    QStringList m_lines;
    bool m_documentStale = false;
    bool m_filling = false;
};

} // namespace korvan
