#pragma once

#include <QList>
#include <QObject>

class AbstractNotifier;
class Plugin;

// What the catalogue connection calls on the GUI-side handler of every
// catalogue plug-in. The index is the handler's position in the
// connection's handler list; media objects made from the plug-in's items
// carry the same number.
class AbstractPluginHandler : public QObject
{
    Q_OBJECT

public:
    virtual void stop() = 0;
    virtual QList<AbstractNotifier *> *getNotifiers() = 0;
    virtual int getIndex() { return m_index; }
    virtual void setIndex(int index) { m_index = index; }
    virtual Plugin *getPlugin() { return m_plugin; }
    virtual void setPlugin(Plugin *plugin) { m_plugin = plugin; }

protected:
    int m_index = -1;
    Plugin *m_plugin = nullptr;
};
