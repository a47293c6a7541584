#pragma once

#include "orvanetv/theme_handler.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <string>

class Action;
class Plugin;
class Properties;

// Input-plug-in event code (1 to 40) to template action, one mapper per
// input plug-in. The plug-in's events file in the theme directory replaces
// every default row as soon as it holds one string entry. Read-only after
// construction, so lookups from the plug-in's thread need no lock.
class ActionMapper : public QObject
{
    Q_OBJECT

public:
    // An empty file name gives a mapper that maps nothing.
    ActionMapper(const QString &eventsFileName, Plugin *plugin, QObject *parent)
        : ActionMapper(eventsFileName.isEmpty()
                           ? nullptr
                           : ThemeHandler::instance()->getProperties(eventsFileName),
                       eventsFileName.isEmpty(), plugin, parent)
    {
    }
    // The properties stay the caller's; null with mapsNothing false means "no file".
    ActionMapper(Properties *properties, bool mapsNothing, Plugin *plugin, QObject *parent);

    Action *actionForCode(int code) const;
    Plugin *getPlugin() const { return m_plugin; }

    // The input-event name of a code, empty for codes outside 1 to 40.
    QString eventName(int code) const { return m_eventNames.key(code); }

private:
    void buildInputEventNames();
    void buildDefaultMappings();
    void addMapping(const std::string &actionName, const std::string &eventName, int type,
                    const QVariant &data = QVariant());

    QMap<QString, int> m_eventNames;
    QMap<int, Action *> m_mappings;
    Properties *m_properties = nullptr;
    Plugin *m_plugin = nullptr;
};
