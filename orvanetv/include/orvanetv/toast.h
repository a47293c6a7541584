/*
 * Presents a heading and a body in two text browsers, each embedded in the scene through its own
 * proxy, on a box that the view paints itself. Clicks, changes of visibility and the end of hiding
 * go out as signals, which lets an owner such as ToastCtrl show one message after another without
 * knowing about the fade.
 */
#pragma once

#include "orvanetv/view.h"

#include <QColor>
#include <QFont>
#include <QString>

class OvTextBrowser;
class QGraphicsGridLayout;
class QGraphicsProxyWidget;
class QPropertyAnimation;

// A small box in the bottom-right corner with a heading and a text, fading
// in and out when its corners are rounded. It grows upwards with its text.
class Toast : public View
{
    Q_OBJECT

public:
    explicit Toast(QGraphicsWidget *parent = nullptr);

    void show() override;
    void hide() override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    void setRoundedCorners(bool rounded);
    void relayout();
    void placeInCorner();
    void setTexts(const QString &heading, const QString &body);

    QString headingText() const { return m_heading; }
    QString bodyText() const { return m_body; }
    bool isAnimated() const { return m_animated; }
    int cornerRadius() const { return m_cornerRadius; }
    OvTextBrowser *headingBrowser() const { return m_headingBrowser; }
    OvTextBrowser *bodyBrowser() const { return m_bodyBrowser; }

signals:
    void signal_clicked();
    // A property animation runs in the event loop, so hide() can return while the box is still
    // fading. Wait for this signal before reusing the toast for the next message.
    void signal_hideFinished();
    void signal_visibilityChanged();

protected slots:
    void slot_animFinished();
    void slot_clicked();
    void slot_fitHeightToDocument();

protected:
    // The scene sends moves and the release only to the item that accepted the press, so the three
    // mouse overrides have to be changed together.
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    void fixSize(qreal width, qreal height);

    int m_margin = 24;
    int m_bottomMargin = 12;
    int m_rightMargin = 24;
    int m_width = 219;
    int m_height = 100;
    int m_cornerRoundness = 12;
    // Separate from m_cornerRoundness: this value, which cornerRadius() reports, starts at 0 while
    // the roundness starts at 12.
    int m_cornerRadius = 0;
    bool m_animated = false;
    QString m_heading = QStringLiteral("Heading");
    QString m_body = QStringLiteral("text");
    QFont m_headingFont;
    QColor m_headingColour;
    QFont m_bodyFont;
    QColor m_bodyColour;
    QColor m_backgroundColour;
    OvTextBrowser *m_headingBrowser = nullptr;
    OvTextBrowser *m_bodyBrowser = nullptr;
    QGraphicsProxyWidget *m_headingProxy = nullptr;
    QGraphicsProxyWidget *m_bodyProxy = nullptr;
    QGraphicsGridLayout *m_layout = nullptr;
    QPropertyAnimation *m_fade = nullptr;
};
