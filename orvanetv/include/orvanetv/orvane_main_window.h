#pragma once

#include <QList>
#include <QMainWindow>
#include <QMetaObject>
#include <QPoint>
#include <QString>
#include <QVariant>

class Action;
class MediaList;
class MediaListGroup;
class QAction;
class QMenu;
class QSettings;

// The program's top-level window. Full screen it lies beneath the
// full-screen view; windowed it is an ordinary desktop window that keeps
// its geometry in the settings store and can stay on top. Window events
// that matter become actions; persistent state leaves through
// signal_saveSettings.
class OrvaneMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int MINIMUM_WIDTH = 160;
    static constexpr int MINIMUM_HEIGHT = 120;

    OrvaneMainWindow();

    void setDefaultWindowedSize(int width, int height);
    // The window reads the controller's store from now on; null is refused.
    void loadSettings(QSettings *settings);
    void setWindowedMode(bool windowed);
    void restoreWindowedGeometry();
    void resetWindowedGeometry();
    void setAlwaysOnTop(bool on);
    void moveInsideScreen(const QPoint &point);
    virtual void setMediaListGroups(QList<MediaListGroup *> *groups) { m_mediaListGroups = groups; }

    bool isWindowedMode() const { return m_windowed; }
    bool isAlwaysOnTop() const { return m_alwaysOnTop; }
    QPoint rememberedPosition() const { return QPoint(m_x, m_y); }
    QSettings *settingsStore() const { return m_settings; }

signals:
    void signal_handleAction(Action *action);
    void signal_saveSettings(QString key, QVariant value);

protected:
    bool event(QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void slot_showContextMenu(const QPoint &position);

private:
    QRect screenRect() const;
    // The catalogue's service list among the groups; null until given.
    MediaList *serviceList() const;
    void addChannelEntries(QMenu *menu, MediaList *services);
    void emitAction(int type);
    void saveGeometryValues(int x, int y, int width, int height);
    void setStaysOnTop(bool on);

    bool m_windowed = false;
    bool m_alwaysOnTop = false;
    int m_x = 0;
    int m_y = 0;
    int m_defaultWidth = 640;
    int m_defaultHeight = 480;
    QSettings *m_settings = nullptr;
    QList<MediaListGroup *> *m_mediaListGroups = nullptr;
    QList<QAction *> m_channelEntries;
    QMetaObject::Connection m_contextMenuConnection;
};
