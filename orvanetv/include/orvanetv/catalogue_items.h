#pragma once

#include <QDateTime>
#include <QString>

#include <string>

class AvContent;
class MediaObject;
class UIOption;

// What the screens read and change of the catalogue items behind the model
// objects and options, so that no screen needs the catalogue's own headers.
class CatalogueItems
{
public:
    // The catalogue's stream types.
    enum StreamKind { STREAM_TV = 1, STREAM_RADIO = 2 };
    // The catalogue's option types that have a settings row.
    enum OptionKind {
        OPTION_LANGUAGE = 2,
        OPTION_BOOLEAN = 3,
        OPTION_INTEGER = 4,
        OPTION_SCAN_CONFIGURATION = 7,
        OPTION_PARENTAL_CONTROL = 9,
        OPTION_CHANNEL_LIST = 11
    };

    // The stream type of the object's item; 0 without an item.
    static int streamKind(MediaObject *object);
    // Whether the object's item is scrambled; false without an item.
    static bool isProtected(MediaObject *object);
    // The item's channel number; 0 without an item.
    static int channelNumber(MediaObject *object);
    // Whether the item carries the "Active" tag, that puts it in the channel list.
    static bool isActive(MediaObject *object);
    static void setActive(MediaObject *object, bool active);
    // Gives a catalogue service the number the viewer chose; nothing for any
    // other item.
    static void setViewerNumber(MediaObject *object, unsigned int number);

    // The service a timer records on; null when the object is no timer or
    // its target is no service.
    static AvContent *timerService(MediaObject *timer);
    // A timer's start and end; false when the object is no timer.
    static bool timerTimes(MediaObject *timer, QDateTime *start, QDateTime *end);

    // The catalogue option type of the option; -1 without a catalogue option.
    static int optionKind(UIOption *option);

    // The file of a channel's logo in the theme's logo folder of that name;
    // empty when there is none.
    static std::string themeLogoFile(const QString &folder, const QString &name, unsigned int networkId);
};
