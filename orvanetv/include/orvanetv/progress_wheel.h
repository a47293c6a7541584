#pragma once

#include <QGraphicsProxyWidget>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

class QSvgRenderer;
class QVariantAnimation;

// A circular indicator that shows a value of [minimum, maximum] as one of
// its frames, rendered once from the theme's SVG elements prefix_0 ... _n-1.
class ProgressWheelLogic : public QWidget
{
    Q_OBJECT

public:
    ProgressWheelLogic(const QString &elementPrefix, int frameCount, const QString &svgFile, const QSize &size,
                       QWidget *parent = nullptr);
    ~ProgressWheelLogic() override;

    void setValue(int value);
    void setRange(int minimum, int maximum);
    // A new fixed size, with the frames rendered again for it.
    void setWheelSize(const QSize &size);
    int value() const { return m_value; }
    int frameCount() const { return m_frames.size(); }
    // The frame the next paint draws; -1 without frames.
    int currentFrame() const;
    const QPixmap *frame(int index) const { return m_frames.value(index, nullptr); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void renderFrames(const QString &elementPrefix, int frameCount, const QString &path, const QSize &size);
    static QPixmap renderFrame(QSvgRenderer *renderer, const QString &element, const QSize &size);

    QString m_prefix;
    QString m_path;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_value = 0;
    QList<QPixmap *> m_frames;
};

// Cycles through its frames (1 ... n-1 at 100 ms each) while running and
// shows frame 0 when stopped.
class BusyWheelLogic : public ProgressWheelLogic
{
    Q_OBJECT

public:
    BusyWheelLogic(const QString &elementPrefix, int frameCount, const QString &svgFile, const QSize &size,
                   QWidget *parent = nullptr);
    ~BusyWheelLogic() override;

    QVariantAnimation *animation() const { return m_animation; }
    void start();
    void stop();
    bool isRunning() const;

private:
    void showAnimationValue(const QVariant &value);

    QVariantAnimation *m_animation;
    int m_lastShown = 0;
};

class ProgressWheel : public QGraphicsProxyWidget
{
    Q_OBJECT

public:
    ProgressWheel(const QString &elementPrefix, int frameCount, const QString &svgFile, const QSize &size,
                  QGraphicsItem *parent = nullptr);

    void setValue(int value);
    ProgressWheelLogic *logic() const { return m_logic; }

private:
    ProgressWheelLogic *m_logic;
};

class BusyWheel : public QGraphicsProxyWidget
{
    Q_OBJECT

public:
    BusyWheel(const QString &elementPrefix, int frameCount, const QString &svgFile, const QSize &size,
              QGraphicsItem *parent = nullptr);

    BusyWheelLogic *logic() const { return m_logic; }

public slots:
    void start();
    void stop();

private:
    BusyWheelLogic *m_logic;
};
