#pragma once

#include "orvanetv/ctx_abstract_card.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class ButtonBase;
class KineticScroller;
class OvGraphicsWidget;
class Properties;
class QGraphicsGridLayout;
class QGraphicsLayoutItem;
class QGraphicsProxyWidget;
class QListWidget;
class QListWidgetItem;
class UITextArea;

// The layout the list cards share ("ctxrelatedcontentcard.properties"): a
// header, optional arrow rows, a kinetically scrolled list and a row of two
// buttons. Subclasses build in their own constructor (buildLayout, then
// applyTheme) so that their overrides take part.
class CtxListCard : public CtxAbstractCard
{
    Q_OBJECT

public:
    // Differences between the list cards.
    struct Style
    {
        QString buttonName = QStringLiteral("CtxRecommendationCard-Button");
        QString listName = QStringLiteral("CtxRecommendationCard-ListWidget");
        QString iconName = QStringLiteral("CtxRecommendationCard-IconWidget");
        QString arrowFile = QStringLiteral("icons/icons.svg");
        const char *headerFont = "Arial, 24, 0, 0;";
        const char *headerColour = "E6E6E6";
        bool arrowsShown = true;
        bool headerHeightFromFont = true;
        bool listMaximumWidth = true;
        int listHeight = 160;
        int listMinimumHeight = 40;
        int gridSpacing = 24;
        int arrowSpacing = 57;
    };

    CtxListCard(QGraphicsWidget *parent, const Style &style);
    ~CtxListCard() override;

    void buildLayout() override;
    void applyTheme() override;
    // Re-applies the theme and repaints.
    void updateContent() override;
    // Back clicks cancel, Up and Down move the current row, Enter clicks
    // ok; these are consumed, other keys pass.
    void handleAction(Action *action) override;

    QListWidget *list() const { return m_list; }
    ButtonBase *okButton() const { return m_okButton; }
    ButtonBase *cancelButton() const { return m_cancelButton; }
    UITextArea *header() const { return m_header; }
    QGraphicsGridLayout *gridLayout() const { return m_grid; }
    QGraphicsGridLayout *upArrows() const { return m_upArrows; }
    QGraphicsGridLayout *downArrows() const { return m_downArrows; }
    QGraphicsProxyWidget *listProxy() const { return m_listProxy; }
    OvGraphicsWidget *container() const { return m_container; }
    KineticScroller *scroller() const { return m_scroller; }
    const Style &style() const { return m_style; }

    QFont itemFont() const;
    QColor itemColour() const;
    // Row with the item font and colour.
    QListWidgetItem *styledItem(QListWidgetItem *item) const;

protected:
    const Properties *theme() const { return m_theme; }
    // The widget of grid row 1: the header text unless a subclass has its own.
    virtual QGraphicsLayoutItem *headerItem();
    // Makes the two buttons; the default is two of the factory's id 30.
    virtual void makeButtons();
    // Connects buttons and list, each once.
    virtual void connectWidgets() = 0;
    void setButtons(ButtonBase *ok, ButtonBase *cancel);
    void moveCurrentRow(int step);
    static void clickButton(ButtonBase *button);

private:
    QGraphicsGridLayout *buildArrowRow(const QString &elementId);
    static QPixmap arrowPicture(const QString &svgPath, const QString &elementId);
    void placeGrid();

    Style m_style;
    const Properties *m_theme;
    QGraphicsGridLayout *m_grid = nullptr;
    QGraphicsProxyWidget *m_listProxy = nullptr;
    OvGraphicsWidget *m_container = nullptr;
    QListWidget *m_list = nullptr;
    KineticScroller *m_scroller = nullptr;
    ButtonBase *m_okButton = nullptr;
    ButtonBase *m_cancelButton = nullptr;
    QGraphicsWidget *m_topSpacer = nullptr;
    QGraphicsGridLayout *m_upArrows = nullptr;
    QGraphicsGridLayout *m_downArrows = nullptr;
    QGraphicsWidget *m_upArrowRow = nullptr;
    QGraphicsWidget *m_downArrowRow = nullptr;
    UITextArea *m_header = nullptr;
};
