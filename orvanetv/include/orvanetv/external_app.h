#pragma once

#include <QString>
#include <QUrl>

class QObject;
class TextIconButton;
class ViewBarView;

// The outside application a screen's view bar can start, as the theme's
// "general.properties" names it.
struct ExternalApp
{
    QString iconName;
    QString name;
    QString address;

    static ExternalApp fromTheme();
    // Null when the theme's icon sheet lacks the icon: no button then.
    TextIconButton *createButton(ViewBarView *bar) const;
    // An address with a scheme opens as that URL; a bare path as a file.
    static QUrl target(const QString &address);
};
