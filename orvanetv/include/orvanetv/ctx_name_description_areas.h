#pragma once

#include "orvanetv/ctx_abstract_card.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QStringList>

class QGraphicsGridLayout;
class QGraphicsProxyWidget;
class MediaList;
class MediaObject;
class QLabel;
class TextIconButton;
class UITextArea;

// The name row of a media card: the list's logo, the list's name and a flip
// button. A tap anywhere on the row flips the card as the button does.
class CtxNameAreaWidget : public CtxCardMediaWidget
{
    Q_OBJECT

public:
    explicit CtxNameAreaWidget(QGraphicsWidget *parent = nullptr);

    void buildLayout() override;
    // Describes the list; the object is not used.
    void setMediaObject(MediaList *list, MediaObject *object) override;
    void clearMediaObject() override;
    void handleAction(Action *) override {}

    UITextArea *nameText() const { return m_name; }
    QLabel *logoLabel() const { return m_logoLabel; }
    QGraphicsProxyWidget *logoProxy() const { return m_logoProxy; }
    TextIconButton *flipButton() const { return m_flipButton; }
    QPixmap logo() const { return m_logo; }
    int iconSize() const { return m_iconSize; }
    bool isBuilt() const { return m_built; }

public slots:
    void slot_changePageClicked(bool checked);
    void slot_logoUpdated(MediaList *list, MediaObject *object);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *) override {}
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    void showName(const QString &name, bool elide);
    void showLogo(const QPixmap &logo);
    void showLogoOf(MediaList *list);
    void followLogosOf(MediaList *list);

    QLabel *m_logoLabel = nullptr;
    QGraphicsProxyWidget *m_logoProxy = nullptr;
    UITextArea *m_name = nullptr;
    TextIconButton *m_flipButton = nullptr;
    QGraphicsGridLayout *m_layout = nullptr;
    QFont m_font;
    QColor m_colour;
    QPixmap m_logo;
    // The list shown, and the group that tells of its logo arriving later.
    QPointer<MediaList> m_list;
    QPointer<MediaList> m_logoSource;
    // The name before eliding, so that a new width elides it again.
    QString m_fullName;
    bool m_elideName = false;
    int m_iconSize = 32;
    int m_margin = 4;
    bool m_built = false;
};

// The centre of the info side: the object's description, wrapped, with the
// last line that fits cut by an ellipsis. Arrow keys become swipes; the
// wheel scrolls a text that does not fit by whole lines.
class CtxDescriptionArea : public CtxCardMediaWidget
{
    Q_OBJECT

public:
    // Whole lines that fit the height budget, then the elided rest.
    struct Lines
    {
        QStringList lines;
        QString tail;
    };

    explicit CtxDescriptionArea(QGraphicsWidget *parent = nullptr);

    void buildLayout() override {}
    void setMediaObject(MediaList *list, MediaObject *object) override;
    void clearMediaObject() override;
    void handleAction(Action *action) override;

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    QString text() const { return m_text; }
    QFont font() const { return m_font; }
    QColor colour() const { return m_colour; }
    int margin() const { return m_margin; }
    int centerHeight() const { return m_centerHeight; }
    // The first line shown of the wrapped text.
    int firstLine() const { return m_firstLine; }

    // Line feeds count as spaces; width and height in pixels.
    static Lines layoutText(const QString &text, const QFont &font, int width, int height);

protected:
    // Taken only while it moves the text: at either end the owner gets it.
    void wheelEvent(QGraphicsSceneWheelEvent *event) override;

private:
    int textWidth() const;
    int textHeight() const;
    // Where each wrapped line of the whole text starts.
    QList<int> lineStarts(const QString &plain) const;
    void showText(const QString &text);

    QString m_text;
    int m_firstLine = 0;
    QFont m_font;
    QColor m_colour;
    int m_centerHeight = 120;
    int m_margin = 4;
};
