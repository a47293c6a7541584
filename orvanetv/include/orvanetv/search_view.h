#pragma once

#include "orvanetv/view.h"

#include <QList>
#include <QMutex>

class Action;
class ButtonBase;
class ClipObject;
class GraphicsWidgetBar;
class MediaObject;
class PlaylistObject;
class PlaylistWidget;
class Properties;
class QGraphicsGridLayout;
class QWidget;
class ScrollAreaWidget;
class TextInputWidget;
class TitleGraphicsWidget;

// The catalogue search page: a bar with the title, the search field and a
// back button over a sideways-paged row of result playlists. It only
// reports what the user asks for; its control searches and plays.
class SearchView : public View
{
    Q_OBJECT

public:
    explicit SearchView(QGraphicsWidget *parent = nullptr);
    ~SearchView() override;

    void handleAction(Action *action);
    void focusTextInput();
    void clearResults();
    void addPlaylist(PlaylistObject *playlist);
    void refreshResults();
    void previewImageLoaded(PlaylistObject *playlist, ClipObject *clip);

    // For the control's tests and screenshots.
    GraphicsWidgetBar *bar() const { return m_bar; }
    TextInputWidget *textInput() const { return m_textInput; }
    TitleGraphicsWidget *title() const { return m_title; }
    ButtonBase *backButton() const { return m_backButton; }
    ScrollAreaWidget *resultArea() const { return m_resultArea; }
    QList<PlaylistWidget *> resultWidgets() const { return m_results; }
    int resultWidth() const { return m_resultWidth; }
    int cellHeight() const { return m_cellHeight; }
    bool textInputHasFocus() const;

signals:
    void signal_backButtonClicked();
    void signal_newSearch(QString text);
    void signal_play(ClipObject *clip);
    void signal_play(PlaylistObject *playlist);

public slots:
    void slot_backButtonClicked(bool checked);
    void slot_tapGesture(MediaObject *object);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    void createLayout();
    void applyFonts();
    PlaylistWidget *createPlaylistWidget(PlaylistObject *playlist);
    PlaylistWidget *currentResultWidget() const;
    // Up or Down to the focused result row list, as the rows expect it.
    void sendRowKey(int key);
    void wheelTurned(int delta);
    void handleBack(Action *action);
    void handleUp();
    void handleDown();
    void handleRight();
    void handleEnter();

    QMutex m_mutex;
    Properties *m_properties;
    QGraphicsGridLayout *m_outerLayout = nullptr;
    QGraphicsGridLayout *m_innerLayout = nullptr;
    GraphicsWidgetBar *m_bar = nullptr;
    TitleGraphicsWidget *m_title = nullptr;
    TextInputWidget *m_textInput = nullptr;
    ButtonBase *m_backButton = nullptr;
    ScrollAreaWidget *m_resultArea = nullptr;
    QGraphicsWidget *m_leftSpacer = nullptr;
    QGraphicsWidget *m_rightSpacer = nullptr;
    QList<PlaylistWidget *> m_results;
    int m_resultWidth = 240;
    int m_cellHeight = 158;
    int m_displayMode = 2;
};
