#pragma once

// The input plug-ins' notifier, made by the input handler: it maps the
// catalogue's input events to actions for the screens.

#include "orvanetv/notifiers.h"

#include <vimbal/input_plugin.h>

#include <vector>

class NtfInputEventImpl : public NtfInputEvent
{
    Q_OBJECT

public:
    explicit NtfInputEventImpl(InputHandlerServant *handler);

    virtual bool startListening(Plugin *plugin);
    virtual bool stopListening(Plugin *plugin);

    // GUI thread, once the input handler has initialised the plug-in.
    bool addInputPlugin(Plugin *plugin);
    // Any thread. Only the first code is mapped; the action is made on the
    // GUI thread, with this notifier as its origin.
    void handleInputEvent(Plugin *plugin, std::vector<InputPluginEvent> events);

private:
    void emitActionFor(Plugin *plugin, int code);

    InputHandlerServant *m_handler;
    std::vector<ActionMapper *> m_mappers;
};
