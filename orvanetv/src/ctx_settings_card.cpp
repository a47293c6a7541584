/*
 * Lets the viewer pick one audio or subtitle language from a list card and passes the choice on to
 * a settings notifier. The controller asks the notifier for the languages, the reply signal fills
 * the card, and the row confirmed with OK travels back as a signal from card to controller to
 * notifier, after which the card hides. The cards are created in init(), and a request to show
 * does nothing while there is no card.
 */
#include "orvanetv/ctx_settings_card.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/log.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/text_widgets.h"

#include <QListWidget>

#include <memory>

namespace {

// Qt keeps item types below UserType for itself, so a custom row type has to start there or above.
const int LANGUAGE_ROW = QListWidgetItem::UserType + 2;

CtxListCard::Style settingsStyle()
{
    CtxListCard::Style style;
    style.arrowsShown = false;
    style.listHeight = 188;
    return style;
}

} // namespace

CtxSettingsCard::CtxSettingsCard(QGraphicsWidget *parent)
    : CtxListCard(parent, settingsStyle())
{
    if (parent)
        setPreferredSize(parent->size());
    // Closing the card deletes it, so a card that is to be shown again must be hidden instead.
    setAttribute(Qt::WA_DeleteOnClose);
    buildLayout();
    okButton()->setText(tr("button.select"));
    cancelButton()->setText(tr("button.cancel"));
    // Nothing is chosen yet. fill() enables the button when the current language is in the list,
    // slot_itemClicked() on a click.
    okButton()->setEnabled(false);
    applyTheme();
}

// Unique connections make a repeated call harmless: one click still reaches its slot once.
void CtxSettingsCard::connectWidgets()
{
    connect(okButton(), &ButtonBase::clicked, this, &CtxSettingsCard::slot_okButtonClicked, Qt::UniqueConnection);
    connect(cancelButton(), &ButtonBase::clicked, this, &CtxSettingsCard::slot_cancelButtonClicked,
            Qt::UniqueConnection);
    connect(list(), &QListWidget::itemClicked, this, &CtxSettingsCard::slot_itemClicked, Qt::UniqueConnection);
}

void CtxSettingsCard::setAudioLanguages(const QStringList &languages, const QString &current)
{
    // QT_TR_NOOP only marks the keys for the translation tools; fill() looks them up with tr() at
    // run time, once it knows which of the two it needs.
    fill(AUDIO, languages, current, QT_TR_NOOP("audio.language"), QT_TR_NOOP("audio.languages"));
}

void CtxSettingsCard::setSubtitleLanguages(const QStringList &languages, const QString &current)
{
    fill(SUBTITLES, languages, current, QT_TR_NOOP("subtitle.language"), QT_TR_NOOP("subtitle.languages"));
}

// Replaces all rows, in the order given, and preselects the current language. With "fin" and "eng"
// and current "eng", the header takes the plural text, the second row becomes the cursor row and
// OK is enabled. If the current language is listed twice, the last match is the one remembered.
void CtxSettingsCard::fill(int kind, const QStringList &languages, const QString &current, const char *one,
                           const char *many)
{
    m_kind = kind;
    // Dropped before clear(), which deletes the rows this pointer may refer to.
    m_selectedItem = nullptr;
    list()->clear();
    // An empty list takes the singular text too.
    header()->setText(languages.size() < 2 ? tr(one) : tr(many));
    for (const QString &language : languages) {
        QListWidgetItem *row = styledItem(new QListWidgetItem(language, nullptr, LANGUAGE_ROW));
        // The list owns the row from here on and deletes it in clear().
        list()->addItem(row);
        // An empty current means no known choice, so it must not match a row that happens to have
        // no text.
        if (!current.isEmpty() && language == current) {
            list()->setCurrentItem(row);
            row->setSelected(true);
            m_selectedItem = row;
            okButton()->setEnabled(true);
        }
    }
}

// A click only marks the row; the choice is reported when OK is pressed.
void CtxSettingsCard::slot_itemClicked(QListWidgetItem *item)
{
    okButton()->setEnabled(true);
    m_selectedItem = item;
}

void CtxSettingsCard::slot_okButtonClicked(bool)
{
    if (!m_selectedItem)
        return;
    // The list's cursor wins over the last click: click row 0, move to row 2 by key, and OK
    // reports row 2.
    if (QListWidgetItem *current = list()->currentItem())
        m_selectedItem = current;
    // Copied out before the signal, since a receiver may refill the list and so delete the row.
    const QString language = m_selectedItem->text();
    // Disabled before the signal goes out, so a second press cannot report the same choice twice.
    okButton()->setEnabled(false);
    if (m_kind == AUDIO)
        emit signal_audioLanguageSelected(language);
    else if (m_kind == SUBTITLES)
        emit signal_subtitleLanguageSelected(language);
}

void CtxSettingsCard::slot_cancelButtonClicked(bool)
{
    okButton()->setEnabled(false);
    emit signal_cancelButtonClicked();
}

CtxSettingsCardCtrl::CtxSettingsCardCtrl() = default;

// The hide timer is stopped first so that it cannot act on deleted cards. After takeCards() both
// pointers are null and the deletes do nothing.
CtxSettingsCardCtrl::~CtxSettingsCardCtrl()
{
    stopHideTimer();
    delete m_card;
    delete m_placeholder;
}

void CtxSettingsCardCtrl::init()
{
    // Comes before makeCards(), because the card copies the size of cardView() in its constructor.
    updateGeometry();
    makeCards();
    setAnimation(3, 1);
    // The qualified name calls View's own hide() and passes by any override in a subclass.
    m_placeholder->View::hide();
    contextCard()->View::hide();
    handCardsToHost();
}

void CtxSettingsCardCtrl::makeCards()
{
    m_card = new CtxSettingsCard(cardView());
    m_placeholder = new CtxInvisibleCard(cardView());
    m_card->applyTheme();
    m_placeholder->applyTheme();
    m_card->setBackgroundColor(backgroundColor());
    m_card->View::hide();
    m_placeholder->setOpacity(0);
    connect(m_card, &CtxSettingsCard::signal_audioLanguageSelected, this,
            &CtxSettingsCardCtrl::slot_audioLanguageSelected);
    connect(m_card, &CtxSettingsCard::signal_subtitleLanguageSelected, this,
            &CtxSettingsCardCtrl::slot_subtitleLanguageSelected);
    connect(m_card, &CtxSettingsCard::signal_cancelButtonClicked, this, &CtxSettingsCardCtrl::slot_closeSettingsCard);
}

// Gives the cards away: the caller owns them afterwards, and this controller ignores actions and
// show requests until it has a card again. The settings card stays at index 0, where
// showAsBefore() expects it.
std::vector<QGraphicsWidget *> CtxSettingsCardCtrl::takeCards()
{
    std::vector<QGraphicsWidget *> cards{m_card, m_placeholder};
    m_card = nullptr;
    m_placeholder = nullptr;
    return cards;
}

void CtxSettingsCardCtrl::handCardsToHost()
{
    setCardWidgets(m_card, m_placeholder);
}

// Needs at least one entry, with a CtxSettingsCard first, as the cast is unchecked. Only the kind
// is taken from the old card; the languages are requested afresh.
void CtxSettingsCardCtrl::showAsBefore(const OldCards &old)
{
    const OldCard &card = old.at(0);
    if (card.shown)
        showSettingsCard(static_cast<const CtxSettingsCard &>(*card.widget).kind());
}

void CtxSettingsCardCtrl::setCardWidgets(QGraphicsWidget *incoming, QGraphicsWidget *outgoing)
{
    CtxBaseCardControl::setCardWidgets(incoming, outgoing);
}

void CtxSettingsCardCtrl::setAnimation(int type, int param)
{
    CtxBaseCardControl::setAnimation(type, param);
}

void CtxSettingsCardCtrl::handleAction(Action *action)
{
    if (m_card && action && cardView()->isVisible())
        m_card->handleAction(action);
}

NtfSettings *CtxSettingsCardCtrl::settingsNotifier() const
{
    return m_notifier.data();
}

void CtxSettingsCardCtrl::setSettingsNotifier(NtfSettings *notifier)
{
    if (!notifier) {
        ORVANE_ERROR("Trying to add NULL settingsNotifier!");
        return;
    }
    // The four connections form a loop: choices go out to the notifier, language lists come back.
    // Setting the same notifier again adds no duplicates.
    connect(this, &CtxSettingsCardCtrl::signal_audioLanguageSelected, notifier,
            &NtfSettings::slot_audioLanguageSelected, Qt::UniqueConnection);
    connect(this, &CtxSettingsCardCtrl::signal_subtitleLanguageSelected, notifier,
            &NtfSettings::slot_subtitleLanguageSelected, Qt::UniqueConnection);
    connect(notifier, &NtfSettings::signal_audioLanguagesReceived, this,
            &CtxSettingsCardCtrl::slot_audioLanguagesReceived, Qt::UniqueConnection);
    connect(notifier, &NtfSettings::signal_subtitleLanguagesReceived, this,
            &CtxSettingsCardCtrl::slot_subtitleLanguagesReceived, Qt::UniqueConnection);
    m_notifier = notifier;
}

// For an unknown kind, or a notifier that is not an NtfSettingsImpl, no list is requested and the
// card shows the rows it already has.
void CtxSettingsCardCtrl::showSettingsCard(int kind)
{
    if (!m_card)
        return;
    rebuildCardsOutOfScale();
    startHideTimer();
    contextCard()->setCards(m_card, m_placeholder);
    // The notifier answers at once, so the card is full before it shows.
    if (auto *settings = qobject_cast<NtfSettingsImpl *>(m_notifier.data())) {
        if (kind == CtxSettingsCard::AUDIO) {
            // Read before the request, because the reply arrives during that call and
            // slot_audioLanguagesReceived() marks the row by this value.
            m_currentAudio = settings->currentAudioLanguage();
            settings->requestAudioLanguages();
        } else if (kind == CtxSettingsCard::SUBTITLES) {
            m_currentSubtitle = settings->currentSubtitleLanguage();
            settings->requestSubtitleLanguages();
        }
    }
    m_card->View::show();
    showCard(-1);
}

// A list that arrives without a request refills the card as well, marked with the language read
// when the audio card was last shown.
void CtxSettingsCardCtrl::slot_audioLanguagesReceived(QStringList languages)
{
    if (m_card)
        m_card->setAudioLanguages(languages, m_currentAudio);
}

void CtxSettingsCardCtrl::slot_subtitleLanguagesReceived(QStringList languages)
{
    if (m_card)
        m_card->setSubtitleLanguages(languages, m_currentSubtitle);
}

void CtxSettingsCardCtrl::slot_audioLanguageSelected(QString language)
{
    emit signal_audioLanguageSelected(language);
    hideCard();
}

void CtxSettingsCardCtrl::slot_subtitleLanguageSelected(QString language)
{
    emit signal_subtitleLanguageSelected(language);
    hideCard();
}

void CtxSettingsCardCtrl::slot_closeSettingsCard()
{
    hideCard();
}
