/*
 * Offers a search field and a list of clips, sends the typed text as a search and lists the clips
 * that come back. The card handles keys and rows, while its controller passes searches to the
 * notifier and refills the card when new results are reported and the view is visible.
 * m_fieldFocused is the state that decides whether OK and Enter start a search or pick a clip. The
 * controller needs init() to have its cards, and setStreamingNtf() before a search reaches anyone.
 */
#include "orvanetv/ctx_related_content_card.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/ctx_context_card.h"
#include "orvanetv/log.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/variable_handler.h"
#include "orvanetv/view_bar_button_factory.h"

#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QListWidget>
#include <QMutexLocker>
#include <QPalette>
#include <QTextEdit>

#include <memory>

namespace {

const int SEARCH_FIELD_HEIGHT = 35;

CtxListCard::Style relatedStyle()
{
    // Starts from the defaults of CtxListCard::Style and replaces only what differs, so a field
    // added to that struct keeps its default here.
    CtxListCard::Style style;
    style.buttonName = QStringLiteral("CtxRelatedContentCard-Button");
    style.listName = QStringLiteral("CtxRelatedContentCard-ListWidget");
    style.iconName = QStringLiteral("CtxRelatedContentCard-IconWidget");
    style.headerFont = "Arial, 20, 0, 0;";
    style.headerColour = "FFFFFF";
    style.headerHeightFromFont = false;
    style.listMaximumWidth = false;
    style.listHeight = 150;
    style.listMinimumHeight = 0;
    style.gridSpacing = 32;
    style.arrowSpacing = 70;
    return style;
}

QString clipIconPath()
{
    return VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString() +
           QStringLiteral("/channelicons/youtube-logo.png");
}

} // namespace

CtxRelatedContentCard::CtxRelatedContentCard(QGraphicsWidget *parent)
    : CtxListCard(parent, relatedStyle())
{
    buildLayout();
    m_searchProxy = new QGraphicsProxyWidget(this);
    m_searchField = new QTextEdit;
    m_searchField->setObjectName(QStringLiteral("CtxRelatedContentCard-Header"));
    m_searchField->setMaximumHeight(SEARCH_FIELD_HEIGHT);
    m_searchField->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_searchField->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_searchField->setAcceptRichText(false);
    m_searchField->installEventFilter(this);
    // The proxy takes ownership of the field, which was created without a parent, so both are
    // destroyed together.
    m_searchProxy->setWidget(m_searchField);
    m_searchProxy->setMaximumHeight(SEARCH_FIELD_HEIGHT);
    header()->hide();
    okButton()->setText(tr("button.ok"));
    cancelButton()->setText(tr("button.back"));
    list()->setTabKeyNavigation(false);
    // The list takes no keyboard focus; keys reach it as actions through handleAction().
    list()->setFocusPolicy(Qt::NoFocus);
    applyTheme();
}

void CtxRelatedContentCard::makeButtons()
{
    setButtons(ViewBarButtonFactory::createTextIconButton(30, QString(), QStringLiteral("none"), this),
               ViewBarButtonFactory::createTextIconButton(30, QString(), QStringLiteral("none"), this));
}

QGraphicsLayoutItem *CtxRelatedContentCard::headerItem()
{
    return m_searchProxy;
}

void CtxRelatedContentCard::connectWidgets()
{
    connect(okButton(), &ButtonBase::clicked, this, &CtxRelatedContentCard::slot_okButtonClicked,
            Qt::UniqueConnection);
    connect(cancelButton(), &ButtonBase::clicked, this, &CtxRelatedContentCard::slot_cancelButtonClicked,
            Qt::UniqueConnection);
    connect(list(), &QListWidget::itemClicked, this, &CtxRelatedContentCard::slot_clipClicked, Qt::UniqueConnection);
}

void CtxRelatedContentCard::applyTheme()
{
    // Covers calls that come before the constructor has created the field.
    if (!m_searchField)
        return;
    CtxListCard::applyTheme();
    QFont font = ScreenGeometryUtils::parseFont(
        QString::fromStdString(theme()->getString("header-font", style().headerFont)), true);
    font.setWeight(QFont::Bold);
    m_searchField->setFont(font);
    const QColor colour = ScreenGeometryUtils::parseColor(
        QString::fromStdString(theme()->getString("header-font-color", style().headerColour)), Qt::white);
    m_searchField->setTextColor(colour);
    // The field's own white base would hide the light header colour.
    const QColor base = ScreenGeometryUtils::parseColor(
        QString::fromStdString(theme()->getString("search-field-color", "0B1C2B")), QColor(0x0B, 0x1C, 0x2B));
    QPalette palette = m_searchField->palette();
    // Setting the three groups alike keeps the colours when the window loses focus or the field is
    // disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::Text, colour);
    }
    m_searchField->setPalette(palette);
    m_searchField->setReadOnly(false);
    m_searchField->setEnabled(true);
    m_searchField->setLineWidth(1);
    // Each call drops the text typed so far and moves the cursor into the field. setPlaylist()
    // ends with this method, so new results do the same.
    m_searchField->clear();
    focusSearchField();
}

PlaylistObject *CtxRelatedContentCard::playlist() const
{
    return m_playlist.data();
}

// Replaces the rows with the clips of the playlist; null just empties the list. Objects that are
// not clips get no row, so a row number counts clips and not playlist entries.
// slot_okButtonClicked() has to count with the same filter.
void CtxRelatedContentCard::setPlaylist(PlaylistObject *playlist)
{
    m_playlist = playlist;
    list()->clear();
    if (playlist) {
        const QIcon icon(clipIconPath());
        for (MediaObject *object : playlist->snapshot()) {
            if (!qobject_cast<ClipObject *>(object))
                continue;
            QListWidgetItem *row = styledItem(new QListWidgetItem(icon, object->getTitle()));
            QFont bold = row->font();
            bold.setBold(true);
            row->setFont(bold);
            row->setSizeHint(QSize(list()->width(), 44));
            list()->addItem(row);
        }
    }
    if (list()->count() > 0) {
        // The enclosing test is needed because item(0) is null in an empty list.
        list()->setCurrentRow(0);
        list()->item(0)->setSelected(true);
    }
    applyTheme();
}

void CtxRelatedContentCard::clearContent()
{
    m_searchField->clear();
    list()->clear();
    m_playlist.clear();
}

bool CtxRelatedContentCard::eventFilter(QObject *watched, QEvent *event)
{
    // This only watches the focus; the event still goes on to the base class.
    if (watched == m_searchField) {
        if (event->type() == QEvent::FocusIn)
            m_fieldFocused = true;
        else if (event->type() == QEvent::FocusOut)
            m_fieldFocused = false;
    }
    return CtxListCard::eventFilter(watched, event);
}

void CtxRelatedContentCard::focusSearchField()
{
    // The flag is set here as well as in eventFilter(), because no FocusIn event comes while the
    // window is inactive. The proxy takes the focus in the scene first, then the field inside it.
    m_fieldFocused = true;
    m_searchProxy->setFocus(Qt::TabFocusReason);
    m_searchField->setFocus(Qt::TabFocusReason);
}

void CtxRelatedContentCard::leaveSearchField()
{
    m_fieldFocused = false;
    m_searchField->clearFocus();
    m_searchProxy->clearFocus();
}

void CtxRelatedContentCard::startSearch()
{
    leaveSearchField();
    // The text has to be read before the signal goes out, since slot_newSearch() empties the field
    // through clearContent().
    m_searchText = m_searchField->toPlainText();
    emit signal_newSearch(m_searchText);
    m_searchField->clear();
}

// The clip under the cursor; nothing once the playlist is gone or without
// a current row.
void CtxRelatedContentCard::slot_okButtonClicked(bool)
{
    // With no rows there is nothing to pick, so OK starts a search even if the field lacks the
    // focus.
    if (list()->count() == 0 || m_fieldFocused) {
        startSearch();
        return;
    }
    PlaylistObject *playlist = m_playlist.data();
    const int row = list()->currentRow();
    if (!playlist || row < 0)
        return;
    int clipIndex = -1;
    ClipObject *chosen = nullptr;
    // Counts clips until the count equals the row. For a playlist of clip A, another object and
    // clip B, row 1 is B: A makes clipIndex 0, the other object is skipped, and B makes it 1.
    for (MediaObject *object : playlist->snapshot()) {
        auto *clip = qobject_cast<ClipObject *>(object);
        if (clip && ++clipIndex == row) {
            chosen = clip;
            break;
        }
    }
    if (!chosen)
        return;
    emit signal_clipClicked(chosen);
    clearContent();
}

void CtxRelatedContentCard::slot_cancelButtonClicked(bool)
{
    update();
    clearContent();
    emit signal_cancelButtonClicked();
}

void CtxRelatedContentCard::slot_clipClicked(QListWidgetItem *item)
{
    // A mouse click only moves the current row; the clip is announced when OK is pressed.
    if (item)
        list()->setCurrentItem(item);
}

void CtxRelatedContentCard::scrollToCurrent()
{
    if (QListWidgetItem *item = list()->currentItem())
        list()->scrollToItem(item, QAbstractItemView::PositionAtCenter);
}

void CtxRelatedContentCard::handleAction(Action *action)
{
    // An action whose origin is this card is ignored, so the card does not react to itself.
    if (!action || action->origin() == this)
        return;
    switch (action->type()) {
    case Action::BACK:
        // While the field has the focus, BACK returns without being marked NO_ACTION, so its type
        // is unchanged for whoever looks at it next.
        if (m_fieldFocused)
            return;
        clickButton(cancelButton());
        break;
    case Action::UP:
        // currentRow() is 0 at the top and -1 without a current row; both send the cursor into the
        // field.
        if (list()->currentRow() <= 0)
            focusSearchField();
        else
            moveCurrentRow(-1);
        scrollToCurrent();
        break;
    case Action::DOWN:
        if (m_fieldFocused && list()->count() > 0) {
            leaveSearchField();
            if (list()->currentRow() < 0) {
                // The break leaves only the switch, so the action is still marked as used, and it
                // skips the move that would go on past row 0.
                list()->setCurrentRow(0);
                break;
            }
        }
        moveCurrentRow(1);
        scrollToCurrent();
        break;
    case Action::CLOSE_ORVANE:
        return;
    case Action::ENTER:
        if (m_fieldFocused)
            startSearch();
        else
            clickButton(okButton());
        break;
    default:
        break;
    }
    // Every case that does not return ends here, the default included, so actions the card has no
    // use for are used up as well.
    action->setType(Action::NO_ACTION);
}

CtxRelatedContentCardCtrl::CtxRelatedContentCardCtrl() = default;

CtxRelatedContentCardCtrl::~CtxRelatedContentCardCtrl()
{
    stopHideTimer();
    delete m_card;
    delete m_placeholder;
}

void CtxRelatedContentCardCtrl::init()
{
    updateGeometry();
    makeCards();
    handCardsToHost();
    contextCard()->View::hide();
}

void CtxRelatedContentCardCtrl::makeCards()
{
    m_placeholder = new CtxInvisibleCard(cardView());
    m_card = new CtxRelatedContentCard(cardView());
    // Keeps the card in front where it overlaps the placeholder.
    m_card->setZValue(m_placeholder->zValue() + 1);
    m_card->setBackgroundColor(backgroundColor());
    connect(m_card, &CtxRelatedContentCard::signal_cancelButtonClicked, this,
            &CtxRelatedContentCardCtrl::slot_closeRelatedContentCard);
    connect(m_card, &CtxRelatedContentCard::signal_clipClicked, this, &CtxRelatedContentCardCtrl::slot_clipClicked);
    connect(m_card, &CtxRelatedContentCard::signal_newSearch, this, &CtxRelatedContentCardCtrl::slot_newSearch);
}

std::vector<QGraphicsWidget *> CtxRelatedContentCardCtrl::takeCards()
{
    // Index 0 must stay the card, because showAsBefore() looks there. The caller now owns both
    // objects, and the nulled members keep the destructor from deleting them again.
    std::vector<QGraphicsWidget *> cards{m_card, m_placeholder};
    m_card = nullptr;
    m_placeholder = nullptr;
    return cards;
}

void CtxRelatedContentCardCtrl::handCardsToHost()
{
    // This is the reverse of showCard(): the placeholder is the incoming widget and the card the
    // outgoing one.
    setCardWidgets(m_placeholder, m_card);
}

void CtxRelatedContentCardCtrl::showAsBefore(const OldCards &old)
{
    if (old.at(0).shown)
        showCard(hideTime());
}

void CtxRelatedContentCardCtrl::setCardWidgets(QGraphicsWidget *incoming, QGraphicsWidget *outgoing)
{
    CtxBaseCardControl::setCardWidgets(incoming, outgoing);
}

void CtxRelatedContentCardCtrl::setAnimation(int type, int param)
{
    CtxBaseCardControl::setAnimation(type, param);
}

void CtxRelatedContentCardCtrl::handleAction(Action *action)
{
    if (m_card && action && cardView()->isVisible())
        m_card->handleAction(action);
}

void CtxRelatedContentCardCtrl::showCard(int timeout)
{
    if (!m_card)
        return;
    // This comes before m_card is passed on, because makeCards() puts a new object behind that
    // pointer.
    rebuildCardsOutOfScale();
    setCardWidgets(m_card, m_placeholder);
    m_card->View::show();
    CtxBaseCardControl::showCard(timeout);
    // The last related search is listed at once; a newer one refills it.
    refill();
}

void CtxRelatedContentCardCtrl::setStreamingNtf(NtfStreaming *notifier)
{
    // The former notifier is disconnected first; otherwise its updates would go on causing
    // refills. A null notifier only detaches.
    if (m_notifier)
        disconnect(m_notifier.data(), &NtfStreaming::signal_relatedContentUpdated, this,
                   &CtxRelatedContentCardCtrl::slot_relatedContentUpdated);
    m_notifier = notifier;
    if (notifier)
        connect(notifier, &NtfStreaming::signal_relatedContentUpdated, this,
                &CtxRelatedContentCardCtrl::slot_relatedContentUpdated, Qt::UniqueConnection);
}

void CtxRelatedContentCardCtrl::slot_newSearch(QString text)
{
    // The whole text becomes one keyword: "jazz piano" gives a list with one entry, not two.
    m_keywords = QStringList{text};
    if (m_card)
        m_card->clearContent();
    // No result is returned here. It is announced by signal_relatedContentUpdated, and refill()
    // then reads it under the same RELATED_ROLE.
    if (m_notifier)
        m_notifier->searchClipsByKeywords(m_keywords, RELATED_ROLE);
}

// Updates while the card is hidden are dropped.
void CtxRelatedContentCardCtrl::slot_relatedContentUpdated()
{
    if (cardView()->isVisible())
        refill();
}

void CtxRelatedContentCardCtrl::refill()
{
    QMutexLocker hold(&m_mutex);
    if (!m_card || !m_notifier)
        return;
    const QList<PlaylistObject *> playlists = m_notifier->playlistsByRole(RELATED_ROLE);
    // Without a result the card keeps the rows it has; of several playlists only the first is
    // shown.
    if (playlists.isEmpty() || !playlists.first())
        return;
    m_card->setPlaylist(playlists.first());
    m_card->updateContent();
}

// Both callers are slots connected to signals of m_card, so the card exists here and is used
// without a null test.
void CtxRelatedContentCardCtrl::hideRelatedCard()
{
    setCardWidgets(m_card, m_placeholder);
    contextCard()->startHideTransition(3, 1);
    contextCard()->View::hide();
    m_card->View::hide();
    setShown(false);
}

void CtxRelatedContentCardCtrl::slot_closeRelatedContentCard()
{
    ORVANE_DEBUG("CtxRelatedContentCardCtrl::slot_closeRelatedContentCard");
    hideRelatedCard();
    emit signal_visibilityChanged();
}

void CtxRelatedContentCardCtrl::slot_clipClicked(ClipObject *clip)
{
    ORVANE_DEBUG("CtxRelatedContentCardCtrl::slot_clipClicked");
    // The card is closed before the clip is passed on, so the receiver runs with the card already
    // hidden.
    hideRelatedCard();
    emit signal_clipClicked(clip);
}
