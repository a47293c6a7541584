#pragma once

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>

class Properties;
class QAbstractItemView;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTextEdit;
class QToolButton;
class QWidget;

// One look for the plain Qt widgets placed inside the graphics views: fonts,
// colours, sizes and object names the style sheet addresses them by.
// Null widgets are logged and left alone.
class ExtrWidgetFactory
{
public:
    static void setLookAndFeel(QAbstractItemView *view, const Properties *properties);
    static void setLookAndFeel(QTextEdit *edit, const QFont &font);
    // The text takes the colour; white only for an invalid one.
    static void setLookAndFeel(QLabel *label, const QFont &font, const QColor &colour);
    static void setLookAndFeel(QPushButton *button, const Properties *properties);
    // A null Properties takes the key defaults.
    static void setLookAndFeel(QCheckBox *box, const Properties *properties);
    static void setLookAndFeel(QSpinBox *box, const Properties *properties);
    // A negative side of iconSize means 32 x 32; a size below 1 means 110 x 58.
    static void setIconToolButtonLookAndFeel(QToolButton *button, const QString &iconId, const QString &svgFile,
                                             QSize iconSize, int width, int height);
    static void setTextOnlyToolButtonLookAndFeel(QToolButton *button, int width, int height);

    static QLabel *createLabel(const QString &text, const QFont &font, const QColor &colour);
    static QLabel *createSeparator(QWidget *parent);
    static QPushButton *createPushButton(const QString &text, const Properties *properties, QWidget *parent);
    static QCheckBox *createCheckBox(const Properties *properties, QWidget *parent);
    static QSpinBox *createSpinBox(const Properties *properties, QWidget *parent);
    static QToolButton *createToolButton(const QString &iconId, const QString &svgFile, QSize iconSize, int width,
                                         int height);
};
