/*
 * Carries a request as a type number with an optional argument, media object and list, from the
 * object that made it to the handlers that act on it. Handlers read the type to choose what to do
 * and can rewrite it in place, which is how a view control marks the action as consumed for
 * whoever looks at it next.
 */
#pragma once

#include <QObject>
#include <QVariant>

class MediaObject;

// One unit of user intent. The origin is also the QObject parent, so an
// action nobody takes over is freed with the object that made it.
class Action : public QObject
{
    Q_OBJECT

public:
    // Values are written out, so a new entry renumbers nothing. 26, 28 and 59 are free below
    // TYPE_LIMIT, while 60 would be stored as NO_ACTION.
    enum Type {
        NO_ACTION = 0,
        ACTION1 = 1,
        ACTION2 = 2,
        ACTION3 = 3,
        ACTION4 = 4,
        BACK = 5,
        UP = 6,
        DOWN = 7,
        LEFT = 8,
        RIGHT = 9,
        PLAY = 10,
        STOP = 11,
        SET_VOLUME = 12,
        INCREASE_VOLUME = 13,
        DECREASE_VOLUME = 14,
        NEXT_CHANNEL = 15,
        PREV_CHANNEL = 16,
        NEXT_GROUP = 17,
        PREV_GROUP = 18,
        MUTE = 19,
        SHOW_ESG = 20,
        SHOW_MMG = 21,
        SHOW_SETTINGS = 22,
        SHOW_EXTRAS = 23,
        SHOW_SEARCH = 24,
        CLOSE_VIEW = 25,
        SHOW_CHANNELBAR = 27,
        CLOSE_ORVANE = 29,
        DISCOVER = 30,
        CANCEL_DISCOVER = 31,
        ENTER = 32,
        INFO = 33,
        NUMERIC_INPUT = 34,
        MODE = 35,
        PAUSE = 36,
        RESUME = 37,
        REWIND = 38,
        FAST_FORWARD = 39,
        SEEK = 40,
        SEEK_RELEASED = 41,
        WINDOWED_MODE = 42,
        FULLSCREEN_MODE = 43,
        TOGGLE_FULLSCREEN = 44,
        RECORD = 45,
        STOP_RECORDING = 46,
        SHOW_RECORDINGS = 47,
        SHOW_SCHEDULINGS = 48,
        FOCUS_NEXT = 49,
        FOCUS_PREVIOUS = 50,
        OPEN_URL = 51,
        RESTART_ORVANE = 52,
        TOGGLE_PIP = 53,
        SWITCH_PIP_PLAYER = 54,
        TOGGLE_TELETEXT = 55,
        TELETEXT_PAGE = 56,
        TELETEXT_SUBPAGE = 57,
        SHOW_TIMED_RECORDING = 58,
    };

    // Type numbers at or above this limit are stored as NO_ACTION.
    static const int TYPE_LIMIT = 60;

    explicit Action(QObject *origin, int type, QVariant data = QVariant());

    int type() const { return m_type; }
    void setType(int type);

    QVariant data() const { return m_data; }
    void setData(const QVariant &data) { m_data = data; }

    // Borrowed: the setter only stores the pointer and the action does not free it, so the object
    // must live as long as it is used here.
    MediaObject *mediaObject() const { return m_mediaObject; }
    void setMediaObject(MediaObject *object) { m_mediaObject = object; }

    QObject *mediaList() const { return m_mediaList; }
    void setMediaList(QObject *list) { m_mediaList = list; }

    // Keeps its value when setParent() gives the action to another owner; from then on the action
    // can outlive this object.
    QObject *origin() const { return m_origin; }

private:
    static int checkedType(int type);

    int m_type = NO_ACTION;
    QVariant m_data;
    MediaObject *m_mediaObject = nullptr;
    QObject *m_mediaList = nullptr;
    QObject *m_origin = nullptr;
};
