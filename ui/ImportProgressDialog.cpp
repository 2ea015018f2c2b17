/*
 * A non-modal tool window showing a status line, a scaled progress bar, six counters, and Pause
 * and Cancel buttons. Cancel, Esc and the close box all pass through requestCancel(), which emits
 * cancelRequested once and disables both buttons. The window ignores close requests until finish()
 * sets m_finished, so only the owner's finish() closes it.
 */
#include "ImportProgressDialog.h"

#include "CopyAnimation.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

namespace korvan {

namespace {

// The order fixes both the grid places and the counter each label shows in setCounters().
const char *const kCaptions[6] = {"Added:", "Updated:", "Deleted:", "Errors:", "Processed:", "Skipped:"};
const QString kPause = QStringLiteral("&Pause");
const QString kContinue = QStringLiteral("C&ontinue");

} // namespace

ImportProgressDialog::ImportProgressDialog(const QString &title, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
{
    setWindowTitle(title);
    setModal(false);
    setObjectName(QStringLiteral("ImportProgressDialog"));

    auto *layout = new QVBoxLayout(this);
    m_animation = new CopyAnimation(this);
    layout->addWidget(m_animation, 0, Qt::AlignHCenter);
    m_status = new QLabel(title, this);
    layout->addWidget(m_status);
    m_bar = new QProgressBar(this);
    m_bar->setAccessibleName(QStringLiteral("Records copied"));
    // Range 0–0 keeps the bar empty and hidden until setTotal() gives a total above zero.
    m_bar->setRange(0, 0);
    m_bar->setValue(0);
    m_bar->setVisible(false);
    layout->addWidget(m_bar);

    auto *grid = new QGridLayout;
    for (int i = 0; i < 6; ++i) {
        auto *caption = new QLabel(QString::fromLatin1(kCaptions[i]), this);
        m_values[i] = new QLabel(QStringLiteral("0"), this);
        m_values[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Ten digits of width stop the layout from jumping as counts grow.
        m_values[i]->setMinimumWidth(m_values[i]->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
        // i % 3 gives the row and i / 3 the column pair, so Added, Updated and Deleted stand left
        // and Errors, Processed and Skipped right.
        grid->addWidget(caption, i % 3, (i / 3) * 2);
        grid->addWidget(m_values[i], i % 3, (i / 3) * 2 + 1);
    }
    layout->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_pause = new QPushButton(kPause, this);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    // Without this, Enter could press Pause or Cancel as the dialog's default button.
    m_pause->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_pause);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &ImportProgressDialog::requestCancel);
    connect(m_pause, &QPushButton::clicked, this, &ImportProgressDialog::togglePause);
}

void ImportProgressDialog::setTotal(qint64 total)
{
    // Negative totals count as zero, which hides the bar.
    m_total = std::max<qint64>(total, 0);
    m_scale = 1;
    // The scale doubles until the total fits an int: 5,000,000,000 gives scale 4 and a range of
    // 0–1,250,000,000.
    while (m_total / m_scale > std::numeric_limits<int>::max())
        m_scale *= 2;
    m_bar->setRange(0, int(m_total / m_scale));
    m_bar->setValue(0);
    m_bar->setVisible(m_total > 0);
}

void ImportProgressDialog::setCounters(const ImportCounters &c)
{
    const qint64 values[6] = {c.added, c.updated, c.deleted, c.errors, c.processed, c.skipped};
    for (int i = 0; i < 6; ++i)
        m_values[i]->setText(QString::number(values[i]));
    if (m_total > 0)
        m_bar->setValue(int(std::min(c.processed, m_total) / m_scale));
}

void ImportProgressDialog::finish()
{
    m_finished = true;
    // m_finished is set first so closeEvent() accepts this close.
    close();
}

QString ImportProgressDialog::statusText() const
{
    return m_status->text();
}

QString ImportProgressDialog::counterText(const QString &caption) const
{
    for (int i = 0; i < 6; ++i)
        if (caption == QLatin1String(kCaptions[i]))
            return m_values[i]->text();
    return {};
}

void ImportProgressDialog::requestCancel()
{
    // Repeated requests from Cancel, Esc or the close box emit only once.
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_cancel->setEnabled(false);
    m_pause->setEnabled(false);
    emit cancelRequested();
}

void ImportProgressDialog::togglePause()
{
    // Pause does nothing once a cancel is under way.
    if (m_cancelled)
        return;
    m_paused = !m_paused;
    m_pause->setText(m_paused ? kContinue : kPause);
    emit pausedChanged(m_paused);
}

void ImportProgressDialog::reject()
{
    // Esc: the same as Cancel; the copy closes the window when it has stopped.
    requestCancel();
}

void ImportProgressDialog::closeEvent(QCloseEvent *event)
{
    if (m_finished) {
        QDialog::closeEvent(event);
        return;
    }
    // The window stays open until the copy stops and finish() is called.
    event->ignore();
    requestCancel();
}

} // namespace korvan
