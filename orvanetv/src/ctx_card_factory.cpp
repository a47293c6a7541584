/*
 * Builds the information and menu cards, each a CtxMediaCard with a name area, an info area, a
 * centre and a bottom area. The public functions differ only in the kind of info area and the list
 * of button ids they hand to buildCard, which does the assembly. For two of the menus the list
 * depends on what the receiver reports about itself. The receiver can be any QObject: its slots
 * are looked up by signature at run time, so a screen gets just the connections it has slots for.
 */
#include "orvanetv/ctx_card_factory.h"

#include "orvanetv/button_base.h"
#include "orvanetv/ctx_button_area.h"
#include "orvanetv/ctx_info_areas.h"
#include "orvanetv/ctx_main_card_control.h"
#include "orvanetv/ctx_media_card.h"
#include "orvanetv/ctx_name_description_areas.h"
#include "orvanetv/ctx_recommendation_bottom_area.h"
#include "orvanetv/view_bar_button_factory.h"

#include <QMetaMethod>

namespace {

// Selects the info area in buildCard; the recording and scheduling cards use Clip, not Programme.
enum class Info { Programme, Clip };

const int EXTRAS_BUTTON = 10;
const int FAVORITE_BUTTON = 11;
const int RECOMMEND_BUTTON = 12;
const int RECORD_BUTTON = 20;
const int STOP_RECORDING_BUTTON = 21;
const int DELETE_RECORDING_BUTTON = 28;
const int PLAY_RECORDING_BUTTON = 29;
const int REMOVE_SCHEDULING_BUTTON = 36;

// Lays the area out straight after construction, so buildCard never gives the card an area whose
// buildLayout has not run.
template <class Area>
Area *builtArea(CtxMediaCard *card)
{
    auto *area = new Area(card);
    area->buildLayout();
    return area;
}

// False for a null receiver or one that is not a CtxMainCardControl, so such a screen gets no
// record button.
bool receiverHasRecorder(QObject *receiver)
{
    auto *control = qobject_cast<CtxMainCardControl *>(receiver);
    return control && control->hasRecorder();
}

bool receiverHasSocialMedia(QObject *receiver)
{
    auto *control = qobject_cast<CtxMainCardControl *>(receiver);
    return control && control->hasSocialMedia();
}

// Connects by signature when the receiver has the slot: a screen may take
// the clicks without every slot a main card control has.
void connectIfReceived(QObject *sender, const char *signal, QObject *receiver, const char *slot)
{
    if (!sender || !receiver)
        return;
    // SLOT() puts a one-character method code in front of the signature; slot + 1 skips it.
    // Normalising drops needless spaces, as indexOfMethod compares the text exactly.
    const QByteArray normalised = QMetaObject::normalizedSignature(slot + 1);
    if (receiver->metaObject()->indexOfMethod(normalised.constData()) < 0)
        return;
    QObject::connect(sender, signal, receiver, slot, Qt::UniqueConnection);
}

CtxCardMediaWidget *buildButtonArea(CtxMediaCard *card, const QList<int> &buttonIds)
{
    auto *area = builtArea<CtxButtonArea>(card);
    QList<ButtonBase *> buttons;
    for (int id : buttonIds)
        buttons << ViewBarButtonFactory::createButton(id, area);
    area->setButtons(buttons);
    return area;
}

// A card without button ids has the description in its centre.
QGraphicsWidget *buildCard(QObject *receiver, QGraphicsWidget *parent, Info info, const QList<int> &buttonIds)
{
    auto *card = new CtxMediaCard(parent);
    // The size must be set before the areas are built: CtxProgramInfoArea and CtxClipInfoArea read
    // their parent's width in their constructors. Without a parent the card keeps its default
    // size.
    if (parent)
        card->resize(parent->size());
    auto *name = builtArea<CtxNameAreaWidget>(card);
    // The casts give both branches the common base type that the conditional operator needs.
    CtxCardMediaWidget *infoArea = info == Info::Programme
                                       ? static_cast<CtxCardMediaWidget *>(builtArea<CtxProgramInfoArea>(card))
                                       : static_cast<CtxCardMediaWidget *>(builtArea<CtxClipInfoArea>(card));
    auto *bottom = builtArea<CtxRecommendationBottomArea>(card);
    const bool menu = !buttonIds.isEmpty();
    CtxCardMediaWidget *centre = menu ? buildButtonArea(card, buttonIds)
                                      : static_cast<CtxCardMediaWidget *>(builtArea<CtxDescriptionArea>(card));
    card->setNameArea(name);
    card->setInfoArea(infoArea);
    card->setCenterArea(centre);
    card->setBottomArea(bottom);
    card->applyTheme();

    if (menu) {
        connectIfReceived(centre, SIGNAL(signal_buttonClicked(ButtonBase *, MediaList *, MediaObject *)), receiver,
                          SLOT(slot_buttonClicked(ButtonBase *, MediaList *, MediaObject *)));
        connectIfReceived(centre, SIGNAL(signal_notify(QString, QString, QString)), receiver,
                          SLOT(slot_notify(QString, QString, QString)));
    }
    connectIfReceived(bottom, SIGNAL(signal_recommendersClicked(MediaList *, MediaObject *)), receiver,
                      SLOT(slot_recommendersButtonClicked(MediaList *, MediaObject *)));
    // This connection runs the other way, from the receiver to the bottom area. The signature is
    // written in normalised form, since indexOfSignal does not strip spaces.
    if (receiver && receiver->metaObject()->indexOfSignal("signal_updateIndicators(int,int,bool)") >= 0)
        QObject::connect(receiver, SIGNAL(signal_updateIndicators(int, int, bool)), bottom,
                         SLOT(slot_updateIndicators(int, int, bool)), Qt::UniqueConnection);
    return card;
}

} // namespace

namespace CtxCardFactory {

QGraphicsWidget *createClipInfoCard(QObject *receiver, QGraphicsWidget *parent)
{
    return buildCard(receiver, parent, Info::Clip, {});
}

QGraphicsWidget *createProgramInfoCard(QObject *receiver, QGraphicsWidget *parent)
{
    return buildCard(receiver, parent, Info::Programme, {});
}

QGraphicsWidget *createSchedulingMenuCard(QObject *receiver, QGraphicsWidget *parent)
{
    return buildCard(receiver, parent, Info::Clip, {EXTRAS_BUTTON, REMOVE_SCHEDULING_BUTTON});
}

QGraphicsWidget *createActiveRecordingMenuCard(QObject *receiver, QGraphicsWidget *parent)
{
    return buildCard(receiver, parent, Info::Clip, {EXTRAS_BUTTON, STOP_RECORDING_BUTTON, PLAY_RECORDING_BUTTON});
}

QGraphicsWidget *createRecordingMenuCard(QObject *receiver, QGraphicsWidget *parent)
{
    return buildCard(receiver, parent, Info::Clip, {EXTRAS_BUTTON, DELETE_RECORDING_BUTTON, PLAY_RECORDING_BUTTON});
}

QGraphicsWidget *createClipMenuCard(QObject *receiver, QGraphicsWidget *parent)
{
    // With social media the ids come out as 11, 12, 10, 28, without it as 11, 10, 28.
    QList<int> ids{FAVORITE_BUTTON};
    if (receiverHasSocialMedia(receiver))
        ids << RECOMMEND_BUTTON;
    ids << EXTRAS_BUTTON << DELETE_RECORDING_BUTTON;
    return buildCard(receiver, parent, Info::Clip, ids);
}

QGraphicsWidget *createProgramMenuCard(QObject *receiver, QGraphicsWidget *parent)
{
    // A receiver with both social media and a recorder gives 11, 12, 10, 20; one with neither
    // gives 11, 10.
    QList<int> ids{FAVORITE_BUTTON};
    if (receiverHasSocialMedia(receiver))
        ids << RECOMMEND_BUTTON;
    ids << EXTRAS_BUTTON;
    if (receiverHasRecorder(receiver))
        ids << RECORD_BUTTON;
    return buildCard(receiver, parent, Info::Programme, ids);
}

} // namespace CtxCardFactory
