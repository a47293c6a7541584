#pragma once

#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>

class Action;
class BaseView;
class DictionaryHandler;
class FullScreenView;
class OrvaneMainWindow;
class QGraphicsScene;
class UIOption;
class UIOptionGroup;

// The application controller, in its first form: window, full-screen view
// with a placeholder screen, the installation id, the close sequence.
class UIControl : public QObject
{
    Q_OBJECT

public:
    explicit UIControl(QSettings::Scope scope, QObject *parent = nullptr);
    ~UIControl() override;

    bool init(DictionaryHandler *dictionary);
    void loadSettings();

    QString installationId() const { return m_installationId; }
    FullScreenView *view() const { return m_view; }
    OrvaneMainWindow *mainWindow() const { return m_mainWindow; }
    // The program's own option group ("UI_options"); a new set replaces
    // (and deletes) the previous one.
    QList<UIOptionGroup *> createUiOptionGroups();

public slots:
    void slot_start();
    void slot_quit();
    void slot_activateUrl(const QString &url);
    void slot_actionReceived(Action *action);
    void slot_optionChanged(UIOption *option);

private:
    void buildPlaceholderScreen();
    void showFullScreen();
    void closeSequence();

    QSettings::Scope m_scope;
    DictionaryHandler *m_dictionary = nullptr;
    OrvaneMainWindow *m_mainWindow = nullptr;
    FullScreenView *m_view = nullptr;
    QGraphicsScene *m_scene = nullptr;
    QString m_installationId;
    bool m_closing = false;
    // Defined beside createUiOptionGroups, where the groups are complete.
    void releaseUiOptionGroups();
    QList<UIOptionGroup *> m_uiOptionGroups;
};
