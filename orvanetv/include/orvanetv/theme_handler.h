#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

class AbstractViewControl;
class LogoDatabase;
class Properties;
class ThemeConf;

// Process-wide access to the theme directory: one Properties object per file
// name, one logo database per logo folder, and the per-view configurations.
class ThemeHandler
{
public:
    static ThemeHandler *instance();
    // Deletes every cached object and the handler. Call it after the event
    // loop has ended: view controls keep raw pointers to the configurations.
    static void destroyAll();

    virtual ~ThemeHandler();

    // Never null; a missing file gives an empty object. Names are compared exactly.
    Properties *getProperties(const QString &fileName);
    LogoDatabase *getLogoDatabase(const QString &folderName);

    // A new configuration owned by the handler, or null for a null file.
    ThemeConf *createThemeConf(Properties *viewConfiguration);
    // Makes the configurations of every view anew and hands the controls theirs.
    void applyThemeConfs(const QList<AbstractViewControl *> &controls);
    // A control made later gets the configuration the last applyThemeConfs made for its view.
    void applyThemeConf(AbstractViewControl *control);

    ThemeConf *defaultConf() const { return m_defaultConf; }
    QString themeDirectory() const;

    // Sets the theme's "style.qss" on the application with its pixel lengths
    // at the current scale factor; the same sheet again changes nothing.
    // False when the file does not read.
    bool applyStyleSheet();

private:
    ThemeHandler();
    ThemeConf *uninitialisedDefault();
    void giveThemeConf(AbstractViewControl *control);

    ThemeConf *m_defaultConf = nullptr;
    QList<ThemeConf *> m_ownedConfs;
    QHash<QString, ThemeConf *> m_confsByView;
    QHash<QString, QString> m_viewConfKeys;
    QList<QString> m_viewConfOrder;
    QMutex m_propertiesLock;
    QMutex m_logoLock;
};
