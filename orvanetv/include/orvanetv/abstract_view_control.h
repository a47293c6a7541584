#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

class Action;
class BasePluginCfgObject;
class MediaListGroup;
class MediaObject;
class QGraphicsView;
class QSettings;
class QWidget;
class ThemeConf;

// What the application controller drives on every screen. The controller
// creates the controls, never deletes them, and owns every action it is
// handed through signal_handleAction.
class AbstractViewControl : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void init() = 0;
    virtual void setMediaListGroup(QList<MediaListGroup *> *groups) = 0;
    virtual void configurationUpdated(const QList<BasePluginCfgObject *> &configurations) = 0;
    // A control that consumes the action sets its type to Action::NO_ACTION.
    virtual void handleAction(Action *action) = 0;
    virtual void start(QGraphicsView *view, bool playing) = 0;
    virtual void stop() = 0;
    virtual void open() = 0;
    virtual void reset(bool full) = 0;
    virtual void setPlaybackWidget(QWidget *widget) = 0;
    virtual void showPlayback(MediaObject *playing, int volume) = 0;
    virtual void resize(int width, int height) = 0;
    virtual void loadSettings(QSettings *settings) = 0;

    // The configuration stays owned by the theme handler.
    virtual void setThemeConf(ThemeConf *) {}
    virtual bool hasAllowActionChecker() { return false; }
    virtual bool allowAction(Action *, bool) { return true; }
    // The screen hides the whole picture of what plays.
    virtual bool coversPicture() const { return false; }

signals:
    void signal_handleAction(Action *action);
    void signal_saveSettings(QString key, QVariant value);
};
