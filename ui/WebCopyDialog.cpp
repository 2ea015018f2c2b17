#include "WebCopyDialog.h"

#include "CopyAnimation.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace korvan {

namespace {

QString withDots(const QString &text)
{
    return text + QStringLiteral(" ...");
}

} // namespace

WebCopyDialog::WebCopyDialog(const WebCopyDialogTexts &texts, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      m_texts(texts)
{
    setWindowTitle(withDots(m_texts.caption));
    setModal(false);
    setWindowModality(Qt::NonModal);

    m_bar = new QProgressBar(this);
    m_bar->setAccessibleName(QStringLiteral("Download progress"));
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    m_progress = new QLabel(this);
    m_rate = new QLabel(this);
    m_cancel = new QPushButton(m_texts.cancel, this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &WebCopyDialog::cancelRequested);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    m_animation = new CopyAnimation(this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_animation, 0, Qt::AlignHCenter);
    layout->addWidget(m_bar);
    layout->addWidget(m_progress);
    layout->addWidget(m_rate);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_bar->setMinimumWidth(320);

    fileStarted();
}

void WebCopyDialog::itemStarted()
{
    setWindowTitle(withDots(m_texts.download));
    fileStarted();
}

void WebCopyDialog::fileStarted()
{
    m_bar->setRange(0, 0);
    m_bar->setValue(0);
    m_progress->setText(m_texts.progressLabel + QLatin1Char(' ') + formatBytes(0));
    m_rate->setText(m_texts.rateLabel);
}

void WebCopyDialog::setProgress(qint64 received, qint64 total, double bytesPerSecond)
{
    QString text = m_texts.progressLabel + QLatin1Char(' ') + formatBytes(received);
    if (total > 0) {
        text += QLatin1Char(' ') + m_texts.fileOfLabel + QLatin1Char(' ') + formatBytes(total);
        // The bar counts per mille so that files over 2 GiB fit an int.
        m_bar->setRange(0, 1000);
        m_bar->setValue(static_cast<int>(qBound(qint64(0), received * 1000 / total, qint64(1000))));
    } else {
        m_bar->setRange(0, 0);
    }
    m_progress->setText(text);
    m_rate->setText(m_texts.rateLabel + QLatin1Char(' ')
                    + formatBytes(static_cast<qint64>(bytesPerSecond)) + QStringLiteral("/s"));
}

QString WebCopyDialog::progressText() const
{
    return m_progress->text();
}

QString WebCopyDialog::rateText() const
{
    return m_rate->text();
}

QString WebCopyDialog::formatBytes(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    const QLocale c = QLocale::c();
    if (bytes < 1024 * 1024)
        return c.toString(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return c.toString(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

void WebCopyDialog::reject()
{
    if (m_closable)
        QDialog::reject();
}

void WebCopyDialog::closeEvent(QCloseEvent *event)
{
    if (m_closable)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void WebCopyDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && !m_closable) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void WebCopyDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

} // namespace korvan
