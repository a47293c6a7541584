#pragma once

#include <QGraphicsProxyWidget>
#include <QIcon>
#include <QSize>
#include <QString>

class QToolButton;

// The abstract button of bars and cards: whatever widget it embeds, owners
// set text, icon, font, focus and style through these operations.
class ButtonBase : public QGraphicsProxyWidget
{
    Q_OBJECT

public:
    explicit ButtonBase(QGraphicsItem *parent = nullptr)
        : QGraphicsProxyWidget(parent)
    {
    }

    // The row of the button factory that made it; 0 otherwise.
    int buttonId = 0;

public slots:
    virtual void setText(const QString &text) = 0;
    virtual void setFont(const QFont &font) = 0;
    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolButtonStyle(Qt::ToolButtonStyle style) = 0;
    virtual void setIconSize(const QSize &size) = 0;
    virtual void setButtonFocus(Qt::FocusReason reason) = 0;
    virtual void setStyleSheet(const QString &styleSheet) = 0;
    virtual void click() = 0;

signals:
    void clicked(bool checked);
};

// A themed QToolButton in the scene, made by the look-and-feel factory from
// an icon id of the theme's SVG file ("" or "no_icon" for text only).
class TextIconButton : public ButtonBase
{
    Q_OBJECT

public:
    TextIconButton(const QString &iconId, const QString &iconFile, QGraphicsWidget *parent = nullptr);
    TextIconButton(const QString &iconId, const QString &iconFile, QSize iconSize, QSize size,
                   QGraphicsWidget *parent = nullptr);

    QToolButton *toolButton() const { return m_button; }
    QString iconId() const { return m_iconId; }
    QString iconFile() const { return m_iconFile; }
    // Icon only at the given width when a bar has no room for the label;
    // false puts the label back and widens the button to it again.
    void setCompact(bool compact, qreal width);
    bool isCompact() const { return m_compact; }

public slots:
    void setText(const QString &text) override;
    void setFont(const QFont &font) override;
    void setIcon(const QIcon &icon) override;
    void setToolButtonStyle(Qt::ToolButtonStyle style) override;
    void setIconSize(const QSize &size) override;
    void setButtonFocus(Qt::FocusReason reason) override;
    void setStyleSheet(const QString &styleSheet) override;
    void click() override;
    void slot_clicked(bool checked);

protected:
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    void embed(const QSize &size);
    void widenToText();
    void heightenToText();

    QToolButton *m_button = nullptr;
    QString m_iconId;
    QString m_iconFile;
    Qt::ToolButtonStyle m_labelStyle = Qt::ToolButtonTextUnderIcon;
    bool m_compact = false;
};
