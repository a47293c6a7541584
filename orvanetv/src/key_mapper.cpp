/*
 * Translates a pressed Qt key code into the Action bound to it. Construction first fills a table
 * from textual key names to Qt codes, then walks a list of default bindings. For each binding,
 * addBinding asks the Properties for key names under the action's name, turns them into codes
 * through that table and stores a new Action under the code. From then on actionForKey is a plain
 * lookup by code.
 */
#include "orvanetv/key_mapper.h"

#include "orvanetv/action.h"
#include "orvanetv/properties.h"

#include <memory>

// The order matters: addBinding resolves names through m_keyNames, so with the table still empty
// every default binding would be skipped as an unknown key.
KeyMapper::KeyMapper(Properties *properties, QObject *parent)
    : QObject(parent), m_properties(properties)
{
    buildKeyNames();
    buildDefaultBindings();
}

KeyMapper::~KeyMapper()
{
    m_bindings.clear();
}

// A key without a binding gives nullptr, so callers must test the result. The pointer is the
// stored Action itself, not a copy made for this key press.
Action *KeyMapper::actionForKey(int key) const
{
    return m_bindings.value(key, nullptr);
}

void KeyMapper::buildKeyNames()
{
    // The names are matched exactly, including case. Printable signs are given by character code
    // because Qt uses the same values for those keys: "plus" is 0x2b, which is also Qt::Key_Plus.
    const struct { const char *name; int key; } kNamed[] = {
        {"esc", Qt::Key_Escape}, {"tab", Qt::Key_Tab}, {"backtab", Qt::Key_Backtab},
        {"backspace", Qt::Key_Backspace}, {"return", Qt::Key_Return}, {"enter", Qt::Key_Enter},
        {"insert", Qt::Key_Insert}, {"delete", Qt::Key_Delete}, {"pause", Qt::Key_Pause},
        {"print", Qt::Key_Print}, {"sysreq", Qt::Key_SysReq}, {"clear", Qt::Key_Clear},
        {"home", Qt::Key_Home}, {"end", Qt::Key_End}, {"left", Qt::Key_Left}, {"up", Qt::Key_Up},
        {"right", Qt::Key_Right}, {"down", Qt::Key_Down}, {"pageup", Qt::Key_PageUp},
        {"pagedown", Qt::Key_PageDown}, {"shift", Qt::Key_Shift}, {"control", Qt::Key_Control},
        {"meta", Qt::Key_Meta}, {"alt", Qt::Key_Alt}, {"capslock", Qt::Key_CapsLock},
        {"numlock", Qt::Key_NumLock}, {"scrolllock", Qt::Key_ScrollLock},
        {"super_l", Qt::Key_Super_L}, {"super_r", Qt::Key_Super_R}, {"menu", Qt::Key_Menu},
        {"hyper_l", Qt::Key_Hyper_L}, {"hyper_r", Qt::Key_Hyper_R}, {"help", Qt::Key_Help},
        {"direction_l", Qt::Key_Direction_L}, {"direction_r", Qt::Key_Direction_R},
        {"space", 0x20}, {"exclam", 0x21}, {"quotedbl", 0x22}, {"numbersign", 0x23},
        {"dollar", 0x24}, {"percent", 0x25}, {"ampersand", 0x26}, {"apostrophe", 0x27},
        {"parenleft", 0x28}, {"parenright", 0x29}, {"asterisk", 0x2a}, {"plus", 0x2b},
        {"comma", 0x2c}, {"minus", 0x2d}, {"period", 0x2e}, {"slash", 0x2f},
        {"colon", 0x3a}, {"semicolon", 0x3b}, {"less", 0x3c}, {"equal", 0x3d},
        {"greater", 0x3e}, {"question", 0x3f}, {"at", 0x40},
        {"bracketleft", 0x5b}, {"backslash", 0x5c}, {"bracketright", 0x5d},
        {"asciicircum", 0x5e}, {"underscore", 0x5f}, {"quoteleft", 0x60},
        {"braceleft", 0x7b}, {"bar", 0x7c}, {"braceright", 0x7d}, {"asciitilde", 0x7e},
        {"key_back", Qt::Key_Back}, {"key_forward", Qt::Key_Forward},
        {"volume_down", Qt::Key_VolumeDown}, {"volume_mute", Qt::Key_VolumeMute},
        {"volume_up", Qt::Key_VolumeUp}, {"media_play", Qt::Key_MediaPlay},
        {"media_stop", Qt::Key_MediaStop}, {"media_prev", Qt::Key_MediaPrevious},
        {"media_next", Qt::Key_MediaNext}, {"media_record", Qt::Key_MediaRecord},
        {"media_homepage", Qt::Key_HomePage}, {"media_favorites", Qt::Key_Favorites},
        {"media_search", Qt::Key_Search}, {"media_standby", Qt::Key_Standby},
        {"media_openurl", Qt::Key_OpenUrl}, {"media_launchmail", Qt::Key_LaunchMail},
        {"media_launchmedia", Qt::Key_LaunchMedia}, {"key_www", Qt::Key_WWW},
        {"key_memo", Qt::Key_Memo}, {"applicationleft", Qt::Key_ApplicationLeft},
        {"applicationright", Qt::Key_ApplicationRight}, {"key_calculator", Qt::Key_Calculator},
    };
    for (const auto &entry : kNamed)
        m_keyNames.insert(QLatin1String(entry.name), entry.key);
    // Qt numbers the function keys consecutively, so i = 0 gives "F1" and i = 24 gives "F25". The
    // capital F keeps these names apart from the letter "f".
    for (int i = 0; i < 25; ++i)
        m_keyNames.insert(QStringLiteral("F%1").arg(i + 1), Qt::Key_F1 + i);
    // Qt's digit keys equal the character codes: "7" maps to '0' + 7 = 0x37, which is Qt::Key_7.
    for (int i = 0; i < 10; ++i)
        m_keyNames.insert(QString::number(i), '0' + i);
    // Names are lower case while Qt's letter codes are those of the capitals: "c" maps to
    // Qt::Key_A + 2 = 0x43. Qt reports that code with or without Shift.
    for (int i = 0; i < 26; ++i)
        m_keyNames.insert(QString(QChar('a' + i)), Qt::Key_A + i);
}

void KeyMapper::buildDefaultBindings()
{
    // The first column is the property name looked up, the second the key name handed along with
    // it. An action may have several rows, as the volume actions do, to offer more than one key.
    const struct { const char *action; const char *key; int type; } kRows[] = {
        {"action1", "c", Action::ACTION1}, {"action2", "v", Action::ACTION2},
        {"action3", "b", Action::ACTION3}, {"action4", "n", Action::ACTION4},
        {"info", "x", Action::INFO}, {"pause", "space", Action::PAUSE},
        {"toggle_fullscreen", "f", Action::TOGGLE_FULLSCREEN},
        {"up", "up", Action::UP}, {"down", "down", Action::DOWN},
        {"left", "left", Action::LEFT}, {"right", "right", Action::RIGHT},
        {"increase_volume", "plus", Action::INCREASE_VOLUME},
        {"increase_volume", "volume_up", Action::INCREASE_VOLUME},
        {"decrease_volume", "minus", Action::DECREASE_VOLUME},
        {"decrease_volume", "volume_down", Action::DECREASE_VOLUME},
        {"mute", "m", Action::MUTE}, {"mute", "volume_mute", Action::MUTE},
        {"next_channel", "pageup", Action::NEXT_CHANNEL},
        {"previous_channel", "pagedown", Action::PREV_CHANNEL},
        {"next_group", "end", Action::NEXT_GROUP}, {"prev_group", "home", Action::PREV_GROUP},
        {"enter", "return", Action::ENTER}, {"back", "backspace", Action::BACK},
        {"poweroff", "esc", Action::CLOSE_ORVANE}, {"esg", "e", Action::SHOW_ESG},
        {"settings", "s", Action::SHOW_SETTINGS},
    };
    for (const auto &row : kRows)
        addBinding(row.action, row.key, row.type);
    // The ten digits share one action type and differ in the attached number: key "7" is looked up
    // as "numeric_input_7" and carries QVariant(7).
    for (int digit = 0; digit < 10; ++digit) {
        const std::string d = std::to_string(digit);
        addBinding("numeric_input_" + d, d, Action::NUMERIC_INPUT, QVariant(digit));
    }
    const struct { const char *action; const char *key; int type; } kTail[] = {
        {"focus_next", "tab", Action::FOCUS_NEXT},
        {"focus_previous", "backtab", Action::FOCUS_PREVIOUS},
        {"toggle_teletext", "t", Action::TOGGLE_TELETEXT},
        {"toggle_pip", "p", Action::TOGGLE_PIP},
        {"switch_pip_player", "o", Action::SWITCH_PIP_PLAYER},
    };
    // These rows come last, so where one resolves to a key that an earlier row took, this one
    // answers for it.
    for (const auto &row : kTail)
        addBinding(row.action, row.key, row.type);
}

void KeyMapper::addBinding(const std::string &actionName, const std::string &keyName, int type,
                           const QVariant &data)
{
    // Without Properties the built-in key name is the whole list, so the mapper also works with no
    // configuration.
    const QStringList names = m_properties
        ? m_properties->getStringList(actionName, keyName)
        : QStringList{QString::fromStdString(keyName)};
    for (const QString &name : names) {
        const int key = m_keyNames.value(name, 0);
        // 0 can stand for "unknown name" because no entry in the table has that code; the smallest
        // is 0x20 for "space". A misspelt name is passed over and the remaining names are still
        // bound.
        if (key == 0)
            continue;
        m_bindings.insert(key, new Action(this, type, data));
    }
}
