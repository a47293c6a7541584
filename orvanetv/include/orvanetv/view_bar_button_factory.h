#pragma once

#include <QObject>
#include <QSize>
#include <QString>

class QGraphicsItem;
class QGraphicsWidget;
class TextIconButton;

// Every standard button of the screens, by id (1 ... 43; 40 has no row):
// translated text, theme icon, the theme's button font and size. Texts are
// translated in the context "ViewBarButtonFactory".
class ViewBarButtonFactory : public QObject
{
    Q_OBJECT

public:
    // Never null; an id without a row gives a "BUTTON" with icon_mmg.
    static TextIconButton *createButton(int buttonId, QGraphicsWidget *parent);
    // Hidden and owned by `owner` until a bar takes it, so that a button no
    // bar shows still goes with its view.
    static TextIconButton *createHiddenButton(int buttonId, QGraphicsItem *owner);
    static TextIconButton *createTextIconButton(int buttonId, const QString &iconId, const QString &text,
                                                QGraphicsWidget *parent);
    static TextIconButton *createTextIconButton(int buttonId, const QString &iconId, const QString &text,
                                                QSize iconSize, QSize size, QGraphicsWidget *parent);
};
