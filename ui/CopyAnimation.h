#pragma once

#include <QBasicTimer>
#include <QWidget>

namespace korvan {

// The small animation of the progress windows: a sheet travelling from one folder to another,
// over and over, while the window is shown and the animation is on.
class CopyAnimation : public QWidget {
    Q_OBJECT
public:
    explicit CopyAnimation(QWidget *parent = nullptr);

    void setPlaying(bool on);
    bool isPlaying() const { return m_playing; }
    int frame() const { return m_frame; } // counts on while it plays

    QSize sizeHint() const override;

    static constexpr int kFrameMs = 70;
    static constexpr int kFramesPerTrip = 16;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void updateTimer();

    QBasicTimer m_timer;
    bool m_playing = true;
    int m_frame = 0;
};

} // namespace korvan
