/*
 * Keeps a list of notifiers, returns the first one with a given type id, and takes one off the
 * list without deleting it.
 */
#include "orvanetv/plugin_cfg_object.h"

BasePluginCfgObject::BasePluginCfgObject()
    : m_name(QStringLiteral("NONAME")), m_title(QString(QChar(0xff)))
{
}

AbstractNotifier *BasePluginCfgObject::getNotifier(int typeId)
{
    for (AbstractNotifier *notifier : m_notifiers) {
        if (notifier && notifier->typeId() == typeId)
            return notifier;
    }
    return nullptr;
}

bool BasePluginCfgObject::removeNotifier(AbstractNotifier *notifier)
{
    return m_notifiers.removeOne(notifier);
}
