#pragma once

#include "orvanetv/ctx_abstract_card.h"

#include <QList>
#include <QPointer>

class ButtonBase;
class MediaList;
class MediaObject;
class QGraphicsGridLayout;
class QSignalMapper;
class Separator;

// The button row of a menu card: a grid of the buttons it is given, with
// separators between them. It toggles favourites itself and keeps the
// favourite and record labels and the remove-recording button in step with
// the object shown; every click is reported.
class CtxButtonArea : public CtxCardMediaWidget
{
    Q_OBJECT

public:
    // Button ids with a role inside the area.
    enum { FAVORITE_BUTTON = 11, RECORD_BUTTON = 20, REMOVE_RECORDING_BUTTON = 28 };

    explicit CtxButtonArea(QGraphicsWidget *parent = nullptr);
    ~CtxButtonArea() override;

    void buildLayout() override {}
    void setMediaObject(MediaList *list, MediaObject *object) override;
    void clearMediaObject() override;
    void handleAction(Action *action) override;

    // Called once, right after construction.
    virtual void setButtons(const QList<ButtonBase *> &buttons);
    // Takes effect at the next setButtons.
    virtual void setButtonsPerRow(int count);
    virtual void clearButtonFocus();

    QList<ButtonBase *> buttons() const { return m_buttons; }
    QList<Separator *> separators() const { return m_separators; }
    QGraphicsGridLayout *gridLayout() const { return m_layout; }
    QGraphicsWidget *topSpacer() const { return m_topSpacer; }
    QGraphicsWidget *bottomSpacer() const { return m_bottomSpacer; }
    int columns() const { return m_columns; }
    ButtonBase *favoriteButton() const { return m_favoriteButton; }
    ButtonBase *recordButton() const { return m_recordButton; }
    ButtonBase *removeRecordingButton() const { return m_removeRecordingButton; }
    // The first button in list order that has focus, or -1.
    int focusedButton() const;

public slots:
    void slot_buttonClicked(int index);

signals:
    void signal_buttonClicked(ButtonBase *button, MediaList *list, MediaObject *object);
    void signal_notify(const QString &title, const QString &heading, const QString &text);

protected:
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent *event) override;

    virtual void handleOwnButton(ButtonBase *button, MediaList *list, MediaObject *object);
    void toggleFavorite(ButtonBase *button, MediaList *list, MediaObject *object);

private:
    Separator *makeSeparator(bool horizontal);
    void focusButton(int index);
    bool moveFocus(int index);
    void relayout();

    QGraphicsGridLayout *m_layout = nullptr;
    QGraphicsWidget *m_topSpacer = nullptr;
    QGraphicsWidget *m_bottomSpacer = nullptr;
    QPointer<MediaList> m_list;
    QPointer<MediaObject> m_object;
    QList<ButtonBase *> m_buttons;
    QSignalMapper *m_mapper = nullptr;
    QList<Separator *> m_separators;
    int m_centerAreaHeight = 120;
    int m_separatorWidth = 5;
    int m_separatorLineWidth = 2;
    int m_columns = 3;
    ButtonBase *m_favoriteButton = nullptr;
    ButtonBase *m_recordButton = nullptr;
    ButtonBase *m_removeRecordingButton = nullptr;
};
