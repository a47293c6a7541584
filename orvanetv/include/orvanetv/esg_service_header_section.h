#pragma once

#include <QColor>
#include <QFont>
#include <QHeaderView>

class Action;
class OvService;
class OvServices;
class Properties;

// The channel header of the programme guide: one section per service with
// its logo and name. Clicks are reported through sectionClicked; while it
// has the focus, left and right move a marked service along it and enter
// clicks the marked one. The mark shows only while the header has the focus.
class ESGServiceHeaderSection : public QHeaderView
{
    Q_OBJECT

public:
    static constexpr qreal kUnplayableOpacity = 0.17;

    ESGServiceHeaderSection(OvServices *services, Properties *properties);
    ~ESGServiceHeaderSection() override;

    void setServices(OvServices *services);
    void readTheme();
    int focusedSection() const { return focused; }
    void setFocusedSection(int section) { focused = section; }
    void setFocusedMarked(bool marked);
    void handleAction(Action *action);

signals:
    void signal_serviceHeaderClicked(OvService *service);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    void moveMark(int step);

    OvServices *services;
    Properties *properties;
    int focused = 0;
    QFont nameFont;
    QColor nameColour;
    QColor lineColour;
    int lineWidth = 1;
    QColor selectedColour;
    QColor hiliteColour;
    QColor recordedColour;
    int leftMargin = 5;
    int topMargin = 2;
    int rightMargin = 5;
    int bottomMargin = 2;
    int logoWidth = 42;
    int logoHeight = 42;
    int logoAreaWidth = 55;
    int logoAreaHeight = 56;
    int spacerWidth = 5;
    QFont badgeFont;
};
