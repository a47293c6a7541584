/*
 * Keeps the registered input plug-ins and gates their events on the way to the notifier. A plug-in
 * is added first and then started by the index it was given; its events pass only while its entry
 * is active. One recursive mutex guards the entries, while init() and the adding or removing of
 * listeners are called without it.
 */
#include "orvanetv/input_plugin_handler.h"

#include "orvanetv/log.h"
#include "orvanetv/input_event_notifier.h"

#include <algorithm>

InputPluginHandler::InputPluginHandler(const QByteArray &dataDirectory, const QByteArray &libraryDirectory)
    : m_dataDirectory(dataDirectory)
    , m_libraryDirectory(libraryDirectory)
{
    m_notifier = new NtfInputEventImpl(this);
    m_notifiers << m_notifier;
}

InputPluginHandler::~InputPluginHandler()
{
    // After stop() the entries are inactive, so a late event is dropped before it can reach the
    // notifier deleted next.
    stop();
    delete m_notifier;
}

// No plug-in may call a handler that has stopped.
void InputPluginHandler::stop()
{
    // The plug-ins are collected under the lock but called after it: one that waits for its event
    // thread while removing a listener would otherwise deadlock with notifyInputEventReceived().
    std::vector<InputPlugin *> listened;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (const auto &entry : m_entries) {
            entry->active = false;
            if (entry->listening)
                listened.push_back(entry->plugin);
            entry->listening = false;
        }
    }
    for (InputPlugin *plugin : listened)
        plugin->removeInputPluginListener(this);
}

std::vector<InputPlugin *> InputPluginHandler::getInputPlugins() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::vector<InputPlugin *> plugins;
    for (const auto &entry : m_entries)
        plugins.push_back(entry->plugin);
    return plugins;
}

// Call this with the lock held, and use the result only while holding it, since
// removeInputPlugin() destroys entries. A null or unknown plug-in gives null.
InputPluginHandler::Entry *InputPluginHandler::entryOf(const Plugin *plugin) const
{
    for (const auto &entry : m_entries)
        if (plugin && static_cast<const Plugin *>(entry->plugin) == plugin)
            return entry.get();
    return nullptr;
}

int InputPluginHandler::addInputPlugin(InputPlugin *plugin)
{
    if (!plugin)
        return -1;
    int index = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        auto entry = std::make_unique<Entry>();
        entry->plugin = plugin;
        // Set before the plug-in is really told, so that a startListening() in between does not
        // register the handler twice.
        entry->listening = true;
        m_entries.push_back(std::move(entry));
        // The index is a position, not a lasting id: with three entries, removing the first turns
        // index 2 into 1.
        index = static_cast<int>(m_entries.size()) - 1;
    }
    plugin->addInputPluginListener(this);
    return index;
}

bool InputPluginHandler::initInputPlugin(int index)
{
    InputPlugin *plugin = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (index < 0 || index >= static_cast<int>(m_entries.size()))
            return false;
        plugin = m_entries[index]->plugin;
    }
    const bool started = plugin->init(m_dataDirectory.constData(), m_libraryDirectory.constData());
    // The mapper exists before the first event can be passed on.
    if (started)
        m_notifier->addInputPlugin(plugin);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Looked up again by pointer, because the entry may have been removed or moved while init()
    // ran without the lock.
    if (Entry *entry = entryOf(plugin))
        entry->active = started;
    return started;
}

void InputPluginHandler::removeInputPlugin(InputPlugin *plugin)
{
    bool listening = false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [plugin](const std::unique_ptr<Entry> &e) { return e->plugin == plugin; });
        if (found == m_entries.end())
            return;
        // Read before the erase destroys the entry. An event that still arrives before the
        // listener is removed finds no entry and is dropped.
        listening = (*found)->listening;
        m_entries.erase(found);
    }
    if (listening)
        plugin->removeInputPluginListener(this);
}

bool InputPluginHandler::isActive(Plugin *plugin) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Entry *entry = entryOf(plugin);
    return entry && entry->active;
}

QString InputPluginHandler::getEventsFileName(Plugin *plugin)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // An unregistered plug-in gets an empty name; one called "remote" gets
    // "remote_events.properties".
    if (!entryOf(plugin))
        return QString();
    return QString::fromStdString(plugin->getName()) + QStringLiteral("_events.properties");
}

void InputPluginHandler::startListening(Plugin *plugin)
{
    InputPlugin *target = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        Entry *entry = entryOf(plugin);
        if (!entry || entry->listening)
            return;
        entry->listening = true;
        target = entry->plugin;
    }
    target->addInputPluginListener(this);
}

void InputPluginHandler::stopListening(Plugin *plugin)
{
    InputPlugin *target = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        Entry *entry = entryOf(plugin);
        if (!entry || !entry->listening)
            return;
        // Cleared first, so events may still come in for a moment; they are filtered by the active
        // flag, not by this one.
        entry->listening = false;
        target = entry->plugin;
    }
    target->removeInputPluginListener(this);
}

// Passed on under the lock: stop, and so the notifier's deletion, cannot
// come between the check and the hand-over.
void InputPluginHandler::notifyInputEventReceived(Plugin *plugin, std::vector<InputPluginEvent> events)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Entry *entry = entryOf(plugin);
    if (!entry || !entry->active)
        return;
    m_notifier->handleInputEvent(plugin, std::move(events));
}
