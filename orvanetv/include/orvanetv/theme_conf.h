#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

class Properties;

// One view's layout sizes, fonts and font colours, read from the layout and
// fonts files that the view's configuration file names.
class ThemeConf : public QObject
{
    Q_OBJECT

public:
    explicit ThemeConf(const QString &name);

    bool loadLayout(const Properties *layout);
    bool loadFonts(const Properties *fonts);

    QString name;
    QString configurationName;
    int topBarHeight = 0;
    int bottomBarHeight = 0;
    int marginSmall = 0;
    int marginMedium = 0;
    int marginLarge = 0;
    int spacerSmall = 0;
    int spacerMedium = 0;
    int spacerLarge = 0;
    QFont fontHeading1;
    QFont fontHeading2;
    QFont fontHeading3;
    QFont fontBody;
    QFont fontBodySmall;
    QColor fontColorDefault = Qt::red;
    QColor fontColor2ndPriority1 = Qt::red;
    QColor fontColor2ndPriority2 = Qt::red;
    QColor fontColorDisabled = Qt::red;
    QColor fontColorActive = Qt::red;

signals:
    void somethingChanged();
};
