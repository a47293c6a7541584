#pragma once

#include "orvanetv/ctx_abstract_card.h"

#include <QPointer>

class MediaList;
class MediaObject;
class QGraphicsGridLayout;

// A card that shows one list (channel, playlist, recordings) and one object
// of it (programme, clip, recording).
class CtxAbstractServiceCard : public CtxAbstractCard
{
    Q_OBJECT

public:
    explicit CtxAbstractServiceCard(QGraphicsWidget *parent = nullptr);

    virtual void setCurrentObject(MediaList *list, MediaObject *object) = 0;
    virtual MediaList *currentList() = 0;
    virtual MediaObject *currentObject() = 0;
};

// The media card: a frame of four stacked areas (name row, information,
// centre, bottom row). The card owns its areas; a replaced area is deleted
// at once. ENTER or INFO that no area took asks the control for a flip.
class CtxMediaCard : public CtxAbstractServiceCard
{
    Q_OBJECT

public:
    explicit CtxMediaCard(QGraphicsWidget *parent = nullptr);
    ~CtxMediaCard() override;

    void buildLayout() override;
    void applyTheme() override;
    void updateContent() override;
    int cardType() override { return 21; }
    void handleAction(Action *action) override;

    void setCurrentObject(MediaList *list, MediaObject *object) override;
    MediaList *currentList() override;
    MediaObject *currentObject() override;

    virtual void setNameArea(CtxCardMediaWidget *area);
    virtual void setInfoArea(CtxCardMediaWidget *area);
    virtual void setCenterArea(CtxCardMediaWidget *area);
    virtual void setBottomArea(CtxCardMediaWidget *area);

    CtxCardMediaWidget *nameArea() const { return m_nameArea; }
    CtxCardMediaWidget *infoArea() const { return m_infoArea; }
    CtxCardMediaWidget *centerArea() const { return m_centerArea; }
    CtxCardMediaWidget *bottomArea() const { return m_bottomArea; }
    QGraphicsGridLayout *gridLayout() const { return m_layout; }
    int margin() const { return m_margin; }
    int contentWidth() const { return m_contentWidth; }

public slots:
    void slot_topClicked();
    void slot_swipeTriggered(SwipeGesture *gesture);

private:
    // Deletes the area of the slot (cut off from this card first) and puts
    // the new one in; false for a null area, which changes nothing.
    bool replaceArea(CtxCardMediaWidget *&slot, CtxCardMediaWidget *area);
    void placeArea(CtxCardMediaWidget *area, int row, int height, Qt::Alignment alignment);

    QGraphicsGridLayout *m_layout = nullptr;
    CtxCardMediaWidget *m_nameArea = nullptr;
    CtxCardMediaWidget *m_infoArea = nullptr;
    CtxCardMediaWidget *m_centerArea = nullptr;
    CtxCardMediaWidget *m_bottomArea = nullptr;
    QPointer<MediaList> m_list;
    QPointer<MediaObject> m_object;
    int m_margin = 4;
    int m_contentWidth = 0;
    int m_nameHeight = 49;
    int m_infoHeight = 100;
    int m_centerHeight = 120;
    int m_bottomHeight = 36;
};
