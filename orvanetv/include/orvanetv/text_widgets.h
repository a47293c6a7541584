#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsWidget>
#include <QPen>
#include <QString>
#include <QWidget>

class BusyWheelLogic;
class QGraphicsGridLayout;
class QGraphicsProxyWidget;
class QGraphicsTextItem;
class QLineEdit;
class QMouseEvent;

// One plain-text item that sizes the area to its text, in the program's
// label font and colour.
class TextArea : public QGraphicsWidget
{
    Q_OBJECT

public:
    explicit TextArea(QGraphicsWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setFont(const QFont &font);
    void setFontAndColor(const QFont &font, const QColor &colour);
    void setTextColor(const QColor &colour);
    void setTextWidth(int width);
    void fitToText(bool adjustWidth);
    QGraphicsTextItem *textItem() const { return m_item; }

    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    QGraphicsTextItem *m_item;
    QString m_text;
};

// Plain text in an inner widget of a grid layout, so it can be aligned.
class UITextArea : public QGraphicsWidget
{
    Q_OBJECT

public:
    explicit UITextArea(QGraphicsWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setPlainText(const QString &text);
    void setText(const QString &text);
    void setFont(const QFont &font);
    void setTextColor(const QColor &colour);
    void setFontAndColor(const QFont &font, const QColor &colour);
    void setDocumentMargin(int pixels);
    void setAlignment(Qt::Alignment alignment);
    QGraphicsTextItem *textItem() const { return m_item; }
    QGraphicsWidget *innerWidget() const { return m_inner; }

    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}

public slots:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    QGraphicsGridLayout *m_layout;
    QGraphicsWidget *m_inner;
    QGraphicsTextItem *m_item;
    QString m_text;
};

// A plain-text title centred in the part right of a left offset.
class TitleGraphicsWidget : public QGraphicsWidget
{
    Q_OBJECT

public:
    explicit TitleGraphicsWidget(QGraphicsWidget *parent = nullptr);
    ~TitleGraphicsWidget() override;

    void setText(const QString &text);
    void setOffset(int offset);
    void setFont(const QFont &font);
    void setTextColor(const QColor &colour);
    QGraphicsTextItem *textItem() const { return m_item; }

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    QGraphicsTextItem *m_item;
    int m_offset = 10;
};

// A title with elided bold text, a busy wheel at its right end and a line
// along its bottom edge.
class TitleWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TitleWidget(QWidget *parent = nullptr);

    void setFont(const QFont &font);
    void setLineColor(const QColor &colour);
    void setText(const QString &text);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QString elidedText() const { return m_elided; }
    int availableTextWidth() const;
    BusyWheelLogic *busyWheel() const { return m_wheel; }

    // Written by the owner; invalid draws black.
    QColor textColor;

signals:
    void signal_mouseReleased(QMouseEvent *event);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void elide();
    void placeWheel();

    QString m_text;
    QString m_elided;
    QFont m_font;
    int m_textHeight;
    QPen m_linePen;
    bool m_busy = false;
    BusyWheelLogic *m_wheel;
};

// A line edit in the scene that can swallow a number of key presses.
class TextInputWidget : public QGraphicsWidget
{
    Q_OBJECT

public:
    explicit TextInputWidget(QGraphicsWidget *parent = nullptr);
    ~TextInputWidget() override;

    void setFont(const QFont &font);
    QString text() const;
    bool isCursorAtEnd() const;
    void setIgnoredKeyPresses(int count);
    int ignoredKeyPresses() const { return m_ignored; }
    QLineEdit *lineEdit() const { return m_edit; }
    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    QGraphicsGridLayout *m_layout;
    QGraphicsProxyWidget *m_proxy;
    QLineEdit *m_edit;
    int m_ignored = 0;
};
