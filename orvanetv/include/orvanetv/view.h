#pragma once

#include "orvanetv/base_view.h"

#include <QColor>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QString>

class QPainter;
class QState;
class QStateMachine;
class QTimer;

// Base of every themed graphics view: the look of "view.properties" (top
// band, background gradient, colour, outline, border lines), painted in a
// fixed order by paintBackground, a focused flag, and the members of an
// optional show/hide state machine that subclasses build and View destroys.
class View : public BaseView
{
    Q_OBJECT

public:
    explicit View(const QString &name, QGraphicsWidget *parent = nullptr);
    ~View() override;

    virtual void show();
    virtual void hide();
    virtual void paintTopGradient(QPainter *painter);
    virtual void paintBackgroundGradient(QPainter *painter);
    virtual void paintBackgroundColor(QPainter *painter);
    virtual void paintOutline(QPainter *painter);
    virtual void paintBorderLines(QPainter *painter);
    virtual void setFocused(bool focused);
    virtual bool isFocused() const { return m_focused; }

    void loadTheme();
    void setTopGradient(const QString &data);
    void setTopFocusedGradient(const QString &data);
    void setBackgroundGradient(const QString &data);
    void setBackgroundGradientDimension(const QString &data);
    void setBackgroundColor(const QColor &colour) { m_backgroundColour = colour; }
    void setOutlineColor(const QColor &colour) { m_outlineColour = colour; }
    void setPaintOutline(bool on) { m_paintOutline = on; }
    qreal topGradientHeight() const { return m_topGradientHeight; }
    // Accepts exactly "colour,blur,x,y;"; no shadow is drawn.
    bool setDropShadowEffect(const QString &data);

    // Colour, background gradient, top band and outline, through the
    // virtual operations. Border lines are left to the subclass.
    void paintBackground(QPainter *painter);

    // For tests and subclasses.
    QColor backgroundColor() const { return m_backgroundColour; }
    QColor outlineColor() const { return m_outlineColour; }
    qreal outlineWidth() const { return m_outlineWidth; }
    bool paintsOutline() const { return m_paintOutline; }
    int backgroundGradientType() const { return m_backgroundGradientType; }
    const QLinearGradient &topGradient() const { return m_topGradient; }
    const QLinearGradient &backgroundLinearGradient() const { return m_backgroundLinear; }
    const QRadialGradient &backgroundRadialGradient() const { return m_backgroundRadial; }
    const QLinearGradient &topFocusedGradient() const { return m_topFocusedGradient; }
    QString backgroundGradientDimension() const { return m_backgroundDimension; }
    bool paintsTopGradient() const { return m_paintTopGradient; }
    bool paintsBackgroundGradient() const { return m_paintBackgroundGradient; }

protected slots:
    virtual void hideStatePolished();
    virtual void shownStateEntered();

protected:
    QStateMachine *stateMachine = nullptr;
    QState *shownState = nullptr;
    QTimer *showTimer = nullptr;
    QTimer *hideTimer = nullptr;

private:
    void setFinalStops();
    QRect innerRect() const;

    QLinearGradient m_topGradient;
    QLinearGradient m_topFocusedGradient;
    QLinearGradient m_backgroundLinear;
    QRadialGradient m_backgroundRadial;
    QColor m_backgroundColour;
    QColor m_outlineColour;
    QColor m_borderLineColour;
    QString m_backgroundDimension;
    qreal m_topGradientHeight = 0;
    qreal m_outlineWidth = 0;
    qreal m_borderLineWidth = 0;
    int m_backgroundGradientType = 0;
    bool m_focused = false;
    bool m_paintTopGradient = false;
    bool m_paintBackgroundGradient = false;
    bool m_paintOutline = false;
    bool m_paintTopBorderLine = false;
    bool m_paintBottomBorderLine = false;
};
