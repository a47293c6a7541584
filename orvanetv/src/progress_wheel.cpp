#include "orvanetv/progress_wheel.h"

#include "orvanetv/svg_tool.h"
#include "orvanetv/variable_handler.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QVariantAnimation>

ProgressWheelLogic::ProgressWheelLogic(const QString &elementPrefix, int frameCount, const QString &svgFile,
                                       const QSize &size, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(elementPrefix);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(size);
    QPalette transparent = palette();
    transparent.setColor(QPalette::Window, Qt::transparent);
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!svgFile.isEmpty()) {
        const QString themePath =
            VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString();
        m_path = themePath + svgFile;
        renderFrames(elementPrefix, frameCount, m_path, size);
    }
    m_prefix = elementPrefix;
}

void ProgressWheelLogic::setWheelSize(const QSize &size)
{
    if (size == this->size() || size.isEmpty())
        return;
    setFixedSize(size);
    if (m_path.isEmpty())
        return;
    const int count = m_frames.size();
    qDeleteAll(m_frames);
    m_frames.clear();
    renderFrames(m_prefix, count, m_path, size);
    update();
}

ProgressWheelLogic::~ProgressWheelLogic()
{
    qDeleteAll(m_frames);
}

// Every background view holds wheels of its own, all of one look: they
// share the frames through the pixmap cache instead of each keeping a set.
void ProgressWheelLogic::renderFrames(const QString &elementPrefix, int frameCount, const QString &path,
                                      const QSize &size)
{
    QSvgRenderer *renderer = SvgTool::instance()->getRenderer(path);
    for (int i = 0; i < frameCount; ++i) {
        const QString element = elementPrefix + QStringLiteral("_%1").arg(i);
        const QString key =
            QStringLiteral("wheel|%1|%2|%3x%4").arg(path, element).arg(size.width()).arg(size.height());
        QPixmap frame;
        if (!QPixmapCache::find(key, &frame)) {
            frame = renderFrame(renderer, element, size);
            QPixmapCache::insert(key, frame);
        }
        m_frames.append(new QPixmap(frame));
    }
}

QPixmap ProgressWheelLogic::renderFrame(QSvgRenderer *renderer, const QString &element, const QSize &size)
{
    QPixmap frame(size);
    frame.fill(Qt::transparent);
    // A missing element leaves its frame transparent.
    if (renderer->isValid() && renderer->elementExists(element) && !size.isEmpty()) {
        QPainter painter(&frame);
        if (painter.isActive()) {
            painter.setRenderHint(QPainter::Antialiasing);
            renderer->render(&painter, element, QRectF(QPointF(0, 0), QSizeF(size)));
        }
    }
    return frame;
}

void ProgressWheelLogic::setValue(int value)
{
    m_value = value;
    repaint();
}

void ProgressWheelLogic::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
}

int ProgressWheelLogic::currentFrame() const
{
    if (m_frames.isEmpty())
        return -1;
    // A range of zero width has nothing to divide: it shows the first frame.
    if (m_maximum <= m_minimum)
        return 0;
    const int v = qBound(m_minimum, m_value, m_maximum);
    const double share = double(v - m_minimum) / double(m_maximum - m_minimum);
    return qBound(0, int(share * (m_frames.size() - 1)), m_frames.size() - 1);
}

void ProgressWheelLogic::paintEvent(QPaintEvent *)
{
    const int index = currentFrame();
    if (index < 0)
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, *m_frames.at(index));
}

BusyWheelLogic::BusyWheelLogic(const QString &elementPrefix, int frameCount, const QString &svgFile,
                               const QSize &size, QWidget *parent)
    : ProgressWheelLogic(elementPrefix, frameCount, svgFile, size, parent)
    , m_animation(new QVariantAnimation(this))
{
    setRange(0, qMax(0, frameCount - 1));
    m_animation->setStartValue(1);
    m_animation->setEndValue(frameCount);
    m_animation->setLoopCount(-1);
    m_animation->setDuration(qMax(1, (frameCount - 1) * 100));
    connect(m_animation, &QVariantAnimation::valueChanged, this, &BusyWheelLogic::showAnimationValue);
    connect(m_animation, &QAbstractAnimation::stateChanged, this, [this](QAbstractAnimation::State state) {
        if (state == QAbstractAnimation::Stopped) {
            m_lastShown = 0;
            setValue(0);
        }
    });
}

BusyWheelLogic::~BusyWheelLogic()
{
    // The animation outlives this part of the object; it must not call back.
    disconnect(m_animation, nullptr, this, nullptr);
    m_animation->stop();
}

void BusyWheelLogic::showAnimationValue(const QVariant &value)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    if (ok && number != m_lastShown) {
        m_lastShown = number;
        setValue(number);
    }
}

void BusyWheelLogic::start()
{
    m_animation->start();
}

void BusyWheelLogic::stop()
{
    if (m_animation->state() != QAbstractAnimation::Stopped)
        m_animation->stop();
}

bool BusyWheelLogic::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

ProgressWheel::ProgressWheel(const QString &elementPrefix, int frameCount, const QString &svgFile,
                             const QSize &size, QGraphicsItem *parent)
    : QGraphicsProxyWidget(parent)
    , m_logic(new ProgressWheelLogic(elementPrefix, frameCount, svgFile, size))
{
    setWidget(m_logic);
    setFocusPolicy(Qt::NoFocus);
}

void ProgressWheel::setValue(int value)
{
    m_logic->setValue(value);
}

BusyWheel::BusyWheel(const QString &elementPrefix, int frameCount, const QString &svgFile, const QSize &size,
                     QGraphicsItem *parent)
    : QGraphicsProxyWidget(parent)
    , m_logic(new BusyWheelLogic(elementPrefix, frameCount, svgFile, size))
{
    setWidget(m_logic);
}

void BusyWheel::start()
{
    m_logic->start();
}

void BusyWheel::stop()
{
    m_logic->stop();
}
