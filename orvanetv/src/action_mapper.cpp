/*
 * Turns input codes into Action objects. The constructor first numbers the known event names, then
 * walks the default rows of action, event and type, and lets the properties replace the events of
 * a row. The order matters, since addMapping finds codes through the names built before. Later
 * actionForCode looks a code up and hands out an Action that still belongs to the mapper.
 */
#include "orvanetv/action_mapper.h"

#include "orvanetv/action.h"
#include "orvanetv/properties.h"

ActionMapper::ActionMapper(Properties *properties, bool mapsNothing, Plugin *plugin, QObject *parent)
    : QObject(parent), m_properties(properties), m_plugin(plugin)
{
    buildInputEventNames();
    if (mapsNothing)
        return;
    buildDefaultMappings();
}

Action *ActionMapper::actionForCode(int code) const
{
    // Null means the code has no mapping, as after a construction with mapsNothing.
    return m_mappings.value(code, nullptr);
}

void ActionMapper::buildInputEventNames()
{
    const char *const kNames[] = {
        "input_up", "input_down", "input_left", "input_right",
        "input_action1", "input_action2", "input_action3", "input_action4",
        "input_vol_up", "input_vol_down", "input_mute", "input_ch_up", "input_ch_down",
        "input_enter", "input_return", "input_exit", "input_info", "input_esg",
        "input_settings", "input_menu", "input_play", "input_stop", "input_pause",
        "input_fast_forward", "input_rewind", "input_skip_forward", "input_skip_backwards",
        "input_record", "input_left_to_right", "input_right_to_left",
    };
    // Codes follow the position in the list, so inserting a name in the middle shifts the later
    // ones. The 30 names take 1 to 30 and the digits 31 to 40; 0 stays free as the mark for an
    // unknown name.
    int code = 1;
    for (const char *name : kNames)
        m_eventNames.insert(QLatin1String(name), code++);
    for (int digit = 0; digit < 10; ++digit)
        m_eventNames.insert(QStringLiteral("input_numeric_%1").arg(digit), code++);
}

void ActionMapper::buildDefaultMappings()
{
    const struct { const char *action; const char *event; int type; } kHead[] = {
        {"action1", "input_action1", Action::ACTION1}, {"action2", "input_action2", Action::ACTION2},
        {"action3", "input_action3", Action::ACTION3}, {"action4", "input_action4", Action::ACTION4},
        {"info", "input_info", Action::INFO}, {"up", "input_up", Action::UP},
        {"down", "input_down", Action::DOWN}, {"left", "input_left", Action::LEFT},
        {"right", "input_right", Action::RIGHT},
        {"increase_volume", "input_vol_up", Action::INCREASE_VOLUME},
        {"decrease_volume", "input_vol_down", Action::DECREASE_VOLUME},
        {"mute", "input_mute", Action::MUTE},
        {"next_channel", "input_ch_up", Action::NEXT_CHANNEL},
        {"previous_channel", "input_ch_down", Action::PREV_CHANNEL},
        // Swipes cross over: right-to-left moves on to the next group.
        {"next_group", "input_right_to_left", Action::NEXT_GROUP},
        {"prev_group", "input_left_to_right", Action::PREV_GROUP},
        {"enter", "input_enter", Action::ENTER}, {"back", "input_return", Action::BACK},
        {"poweroff", "input_exit", Action::CLOSE_ORVANE}, {"esg", "input_esg", Action::SHOW_ESG},
        {"settings", "input_settings", Action::SHOW_SETTINGS},
    };
    for (const auto &row : kHead)
        addMapping(row.action, row.event, row.type);
    for (int digit = 0; digit < 10; ++digit) {
        // Digit 7 gives the action numeric_input_7 on input_numeric_7, which has code 38, and
        // carries 7 as its data.
        const std::string d = std::to_string(digit);
        addMapping("numeric_input_" + d, "input_numeric_" + d, Action::NUMERIC_INPUT, QVariant(digit));
    }
    const struct { const char *action; const char *event; int type; } kTail[] = {
        {"menu", "input_menu", Action::SHOW_SETTINGS}, {"play", "input_play", Action::PLAY},
        {"stop", "input_stop", Action::STOP}, {"pause", "input_pause", Action::PAUSE},
        {"fast_forward", "input_fast_forward", Action::FAST_FORWARD},
        {"rewind", "input_rewind", Action::REWIND},
        // Reported but without a command.
        {"skip_forward", "input_skip_forward", Action::NO_ACTION},
        {"skip_backwards", "input_skip_backwards", Action::NO_ACTION},
        {"record", "input_record", Action::NO_ACTION},
    };
    for (const auto &row : kTail)
        addMapping(row.action, row.event, row.type);
}

void ActionMapper::addMapping(const std::string &actionName, const std::string &eventName, int type,
                              const QVariant &data)
{
    // Without properties the row's own event name is the one used.
    const QStringList names = m_properties
        ? m_properties->getStringList(actionName, eventName)
        : QStringList{QString::fromStdString(eventName)};
    for (const QString &name : names) {
        const int code = m_eventNames.value(name, 0);
        // A name outside the built table, such as a misspelt one in the properties, is skipped,
        // and the other names still count.
        if (code == 0)
            continue;
        // A code already taken gets the new Action, so with one event under two actions the row
        // added later wins. One action with several events gets a separate Action for each.
        m_mappings.insert(code, new Action(this, type, data));
    }
}
