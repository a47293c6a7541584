/*
 * Builds view bar buttons from a fixed table that maps a button id to a text key and an icon id.
 * createButton finds the row, translates the text and hands over to one of two
 * createTextIconButton overloads, one sized by the theme and one by the caller; both end in
 * finish, which applies the common settings. An unknown id yields a placeholder button and not
 * null. Buttons made without a parent start hidden.
 */
#include "orvanetv/view_bar_button_factory.h"

#include "orvanetv/button_base.h"
#include "orvanetv/log.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QToolButton>

namespace {

// One sheet serves all buttons; the icon id passed along with it tells them apart.
const char ICON_SHEET[] = "icons/icons.svg";

// A null textKey means a button without a label. The text keys in the table are only marked for
// translation by QT_TRANSLATE_NOOP and stay raw until createButton passes them to tr, so the
// context named there must remain that of ViewBarButtonFactory.
struct ButtonRow
{
    int id;
    const char *textKey;
    const char *iconId;
};

// Ids 8, 9 (icon only), 25 to 27 (text only) and 30 (fixed size) get more
// than the standard look in createButton.
const ButtonRow ROWS[] = {
    {1, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.videocatalog"), "icon_mmg"},
    {2, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.programguide"), "icon_esg"},
    {3, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.channels"), "icon_channels"},
    {4, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.volume"), "icon_volume"},
    {5, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.search"), "icon_search"},
    {6, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.settings"), "icon_settings"},
    {7, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.exit"), "icon_exit"},
    {8, nullptr, "icon_tv_to_video"},
    {9, nullptr, "icon_video_to_tv"},
    {10, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.extras"), "icon_extra"},
    {11, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.favorite.add"), "icon_favorite"},
    {12, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.recommend"), "icon_recommend"},
    {13, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.back"), "icon_back"},
    {14, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.channelsearch"), "icon_search"},
    {15, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.apply"), "icon_settings"},
    {16, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.windowmode"), "icon_popout"},
    {17, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.listview"), "icon_listview"},
    {18, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.descriptionview"), "icon_descview"},
    {19, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.selecttime"), "icon_select_time"},
    {20, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.record.start"), "icon_record"},
    {21, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.record.stop"), "icon_record"},
    {22, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.recordings"), "icon_recordings"},
    {23, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.find"), "icon_search"},
    {24, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.close"), "icon_exit"},
    {25, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.previous"), "no_icon"},
    {26, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.next"), "no_icon"},
    {27, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.matches"), "no_icon"},
    {28, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.record.remove"), "icon_delete"},
    {29, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.record.play"), "icon_youtube_play"},
    {30, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.next"), ""},
    {31, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.schedulings"), "icon_schedulings"},
    {32, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "playercontrol.button.pause"), "icon_player_pause"},
    {33, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "playercontrol.button.forward"), "icon_player_forward"},
    {34, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "playercontrol.button.backward"), "icon_player_backward"},
    {35, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.back"), "icon_delete"},
    {36, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.scheduling.remove"), "icon_delete"},
    {37, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.ok"), "icon_ok"},
    {38, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.cancel"), "icon_back"},
    {39, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.find"), "icon_esg_search"},
    {41, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.edit_recording"), "icon_recordings"},
    {42, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.teletext"), "icon_teletext"},
    {43, QT_TRANSLATE_NOOP("ViewBarButtonFactory", "button.pip"), "icon_pip"},
};

// Matches on the id field, not on the position, so gaps in the numbering are harmless: there is no
// row 40, and asking for it gives null. The result points into the static table and must not be
// deleted.
const ButtonRow *findRow(int id)
{
    for (const ButtonRow &row : ROWS) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

// Looked up on each call, with no pointer kept between calls.
const Properties *buttonTheme()
{
    return ThemeHandler::instance()->getProperties(QStringLiteral("buttonbase.properties"));
}

// The theme's font text is used if present; otherwise the fallback in the same comma-separated
// form is parsed.
QFont buttonFont()
{
    return ScreenGeometryUtils::parseFont(
        QString::fromStdString(buttonTheme()->getString("button-text-font", "Arial, 10, 0, 0;")), true);
}

// The object name is the same for every button, so code that has to tell buttons apart must use
// buttonId, as ViewBarView does when it moves the focus.
void finish(TextIconButton *button, int buttonId, const QString &text, const QFont &font)
{
    button->setFont(font);
    button->setObjectName(QStringLiteral("ButtonBase"));
    button->setText(text);
    button->setContentsMargins(0, 0, 0, 0);
    button->buttonId = buttonId;
}

} // namespace

// The owner is a plain graphics item, which cannot be passed as the widget parent. The button is
// therefore made without a parent and attached afterwards; from then on a non-null owner deletes
// it along with itself. It stays hidden until someone shows it.
TextIconButton *ViewBarButtonFactory::createHiddenButton(int buttonId, QGraphicsItem *owner)
{
    TextIconButton *made = createButton(buttonId, nullptr);
    made->setParentItem(owner);
    made->setVisible(false);
    return made;
}

TextIconButton *ViewBarButtonFactory::createButton(int buttonId, QGraphicsWidget *parent)
{
    const ButtonRow *row = findRow(buttonId);
    if (!row) {
        // The placeholder keeps the requested id, so lookups by id still find it, and it goes
        // through the same theme sizing as a normal button.
        ORVANE_ERROR("Invalid buttonID");
        return createTextIconButton(buttonId, QStringLiteral("icon_mmg"), QStringLiteral("BUTTON"), parent);
    }
    // Translated once, at creation; a later change of language does not reach buttons that already
    // exist.
    const QString text = row->textKey ? tr(row->textKey) : QString();
    // Id 30 takes its size from here and not from the theme: 100 by 42 before scaling, used for
    // both the icon area and the button. It returns at once, so none of the style changes below
    // apply to it.
    if (buttonId == 30) {
        const QSize fixed(int(ScreenGeometryUtils::scaled(100)), int(ScreenGeometryUtils::scaled(42)));
        return createTextIconButton(buttonId, QString(), text, fixed, fixed, parent);
    }
    // Id 27 carries a counter on a second line, starting at 0/0. It is added after translation, so
    // it is not part of the translated text.
    const QString shown = buttonId == 27 ? text + QStringLiteral("\n0/0") : text;
    TextIconButton *button = createTextIconButton(buttonId, QString::fromLatin1(row->iconId), shown, parent);
    // These two have no label, so the icon gets the whole button. The size can be read here
    // because createTextIconButton has already resized the button.
    if (buttonId == 8 || buttonId == 9) {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        const QSizeF size = button->size();
        button->toolButton()->setIconSize(QSize(int(size.width()), int(size.height())));
    } else if (buttonId >= 25 && buttonId <= 27) {
        // The rows for 25 to 27 name "no_icon", and the text-only style leaves the icon area out.
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    return button;
}

// The theme decides the size: 110 by 58 before scaling when it names none. The font is shared with
// the other overload.
TextIconButton *ViewBarButtonFactory::createTextIconButton(int buttonId, const QString &iconId, const QString &text,
                                                          QGraphicsWidget *parent)
{
    const QFont font = buttonFont();
    const Properties *theme = buttonTheme();
    const qreal width = ScreenGeometryUtils::scaled(theme->getInt("button-width", 110));
    const qreal height = ScreenGeometryUtils::scaled(theme->getInt("button-height", 58));
    auto *button = new TextIconButton(iconId, QString::fromLatin1(ICON_SHEET), parent);
    finish(button, buttonId, text, font);
    button->resize(width, height);
    // Without a parent the button is not yet in its place, so it stays hidden. Whoever places it
    // must show it; ViewBarView::buildLayout does so for the buttons in its row.
    if (!parent)
        button->hide();
    return button;
}

// The caller's sizes are used as they are, so scaling has to be done beforehand, as createButton
// does for id 30. Only the font still comes from the theme.
TextIconButton *ViewBarButtonFactory::createTextIconButton(int buttonId, const QString &iconId, const QString &text,
                                                          QSize iconSize, QSize size, QGraphicsWidget *parent)
{
    const QFont font = buttonFont();
    auto *button = new TextIconButton(iconId, QString::fromLatin1(ICON_SHEET), iconSize, size, parent);
    finish(button, buttonId, text, font);
    button->resize(size);
    button->update();
    if (!parent)
        button->hide();
    return button;
}
