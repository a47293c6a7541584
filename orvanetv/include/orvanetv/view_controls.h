#pragma once

#include "orvanetv/abstract_view_control.h"

#include <QString>
#include <QStringList>

class BasicBar;
class BaseView;
class FullScreenView;
class NtfUpdate;
class QGraphicsScene;
class QGraphicsSimpleTextItem;

// A screen that is not built yet: its scene shows the theme background, the
// screen's title and a bar along the bottom edge. The controller drives it
// like any other; every operation beyond showing it is harmless.
class PlaceholderViewControl : public AbstractViewControl
{
    Q_OBJECT

public:
    PlaceholderViewControl(const QString &objectName, const QString &title);
    ~PlaceholderViewControl() override;

    void init() override;
    void setMediaListGroup(QList<MediaListGroup *> *groups) override { m_groups = groups; }
    void configurationUpdated(const QList<BasePluginCfgObject *> &) override {}
    void handleAction(Action *) override {}
    void start(QGraphicsView *view, bool playing) override;
    void stop() override {}
    void open() override {}
    void reset(bool) override {}
    void setPlaybackWidget(QWidget *widget) override { m_playbackWidget = widget; }
    void showPlayback(MediaObject *, int) override {}
    void resize(int width, int height) override;
    void loadSettings(QSettings *) override {}

    QGraphicsScene *scene() const { return m_scene; }
    QString title() const { return m_title; }
    BasicBar *bar() const { return m_bar; }
    bool isStarted() const { return m_view != nullptr; }

protected:
    // Extra lines under the title; a subclass sets them from init on.
    void setDetailText(const QString &text);

private:
    void layOut(int width, int height);

    QString m_title;
    QGraphicsScene *m_scene = nullptr;
    BaseView *m_background = nullptr;
    QGraphicsSimpleTextItem *m_titleItem = nullptr;
    QGraphicsSimpleTextItem *m_detailItem = nullptr;
    BasicBar *m_bar = nullptr;
    QGraphicsView *m_view = nullptr;
    QWidget *m_playbackWidget = nullptr;
    QList<MediaListGroup *> *m_groups = nullptr;
};

