#pragma once
// Assembles media cards the way the views' card factory does: name row,
// information area, centre (buttons or description) and bottom row, each
// built right after construction.

#include "orvanetv/ctx_button_area.h"
#include "orvanetv/ctx_info_areas.h"
#include "orvanetv/ctx_media_card.h"
#include "orvanetv/ctx_name_description_areas.h"
#include "orvanetv/ctx_recommendation_bottom_area.h"
#include "orvanetv/view_bar_button_factory.h"
#include "orvanetv/button_base.h"

#include <QList>

#include <initializer_list>

namespace orvane_test {

enum class InfoKind { Programme, Clip };

template <class Area>
Area *builtArea(CtxMediaCard *card)
{
    auto *area = new Area(card);
    area->buildLayout();
    return area;
}

// A card with the description in the centre (the info side), or with a
// button area of the given button ids (the menu side) when any are given.
inline CtxMediaCard *buildMediaCard(QGraphicsWidget *parent, InfoKind info, std::initializer_list<int> buttonIds = {})
{
    auto *card = new CtxMediaCard(parent);
    if (parent)
        card->resize(parent->size());
    auto *name = builtArea<CtxNameAreaWidget>(card);
    CtxCardMediaWidget *infoArea = info == InfoKind::Programme
                                       ? static_cast<CtxCardMediaWidget *>(builtArea<CtxProgramInfoArea>(card))
                                       : static_cast<CtxCardMediaWidget *>(builtArea<CtxClipInfoArea>(card));
    auto *bottom = builtArea<CtxRecommendationBottomArea>(card);
    CtxCardMediaWidget *centre = nullptr;
    if (buttonIds.size() == 0) {
        centre = builtArea<CtxDescriptionArea>(card);
    } else {
        auto *buttons = builtArea<CtxButtonArea>(card);
        QList<ButtonBase *> made;
        for (int id : buttonIds)
            made << ViewBarButtonFactory::createButton(id, buttons);
        buttons->setButtons(made);
        centre = buttons;
    }
    card->setNameArea(name);
    card->setInfoArea(infoArea);
    card->setCenterArea(centre);
    card->setBottomArea(bottom);
    card->applyTheme();
    return card;
}

} // namespace orvane_test
