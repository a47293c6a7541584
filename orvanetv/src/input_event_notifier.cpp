/*
 * Turns raw codes from input plug-ins into actions for the interface. A registered plug-in gets a
 * mapper; an incoming batch is reduced to one code, moved to the object's own thread, looked up in
 * that plug-in's mapper and sent out as a signal.
 */
#include "orvanetv/input_event_notifier.h"

#include "orvanetv/action.h"
#include "orvanetv/action_mapper.h"

NtfInputEventImpl::NtfInputEventImpl(InputHandlerServant *handler)
    : m_handler(handler)
{
}

bool NtfInputEventImpl::startListening(Plugin *plugin)
{
    if (!m_handler)
        return false;
    m_handler->startListening(plugin);
    return true;
}

bool NtfInputEventImpl::stopListening(Plugin *plugin)
{
    if (!m_handler)
        return false;
    m_handler->stopListening(plugin);
    return true;
}

bool NtfInputEventImpl::addInputPlugin(Plugin *plugin)
{
    if (!plugin)
        return false;
    const QString fileName = m_handler ? m_handler->getEventsFileName(plugin) : QString();
    m_mappers.push_back(new ActionMapper(fileName, plugin, this));
    return true;
}

void NtfInputEventImpl::handleInputEvent(Plugin *plugin, std::vector<InputPluginEvent> events)
{
    // An empty batch has no front(). Of a longer one only the first event counts: {5, 7} yields
    // code 5.
    if (events.empty())
        return;
    // Only the code crosses threads; the mapper list and the new action
    // belong to the GUI thread. The plug-in pointer is only compared.
    const int code = static_cast<int>(events.front());
    onOwnThread([this, plugin, code] { emitActionFor(plugin, code); });
}

void NtfInputEventImpl::emitActionFor(Plugin *plugin, int code)
{
    for (ActionMapper *mapper : m_mappers) {
        if (mapper->getPlugin() != plugin)
            continue;
        const Action *model = mapper->actionForCode(code);
        if (!model)
            return;
        // Receivers get a new action, not the mapper's model, so one that sets the type to
        // NO_ACTION leaves the mapping as it was.
        emit signal_handleAction(new Action(this, model->type(), model->data()));
        return;
    }
}
