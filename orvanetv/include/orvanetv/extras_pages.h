/*
 * Lays out two pages that show one media item each, both filled, given a picture and cleared
 * through the shared ExtrMediaWidget interface. A page remembers its item and list in guarded
 * pointers and passes the content on to a picture widget, an information widget and a recommender
 * list. Since the height of the information block depends on its text, a slot takes in a new
 * height whenever it changes. The related-videos page doesn't play or change clips itself: clicks
 * and swipes leave it as signals.
 */
#pragma once

#include "orvanetv/extr_media_widgets.h"
#include "orvanetv/social_media_recommendation.h"

#include <QList>
#include <QPointer>

class ClipObject;
class ExtrMediaInfoWidget;
class PlaylistObject;
class PreviewImageWidget;
class Properties;
class QHBoxLayout;
class QVBoxLayout;
class ScmRecommenderListWidget;
class SwipeGesture;
class SwipeGestureRecognizer;

// The information tab of the extras screen: an optional large picture over
// the item's header and description, and an optional column of people who
// recommended it.
class ExtrMediaInfoPage : public ExtrMediaWidget
{
    Q_OBJECT

public:
    explicit ExtrMediaInfoPage(Properties *properties, QWidget *parent = nullptr);
    ~ExtrMediaInfoPage() override;

    void setMediaContent(MediaList *list, MediaObject *object) override;
    void setPreviewImage(const QPixmap &picture) override;
    void clearContent() override;
    void setPreviewVisible(bool visible);
    void setRecommendersVisible(bool visible);
    void setRecommendationHeight(int h);
    void setRecommendations(const QList<SocialMediaRecommendation> &recommendations);

    // Null before an item is set and again once the item has been destroyed, so callers must test
    // the result.
    MediaObject *currentObject() const { return m_currentObject; }
    MediaList *currentList() const { return m_currentList; }
    // For tests and screenshots.
    PreviewImageWidget *preview() const { return m_preview; }
    ExtrMediaInfoWidget *infoWidget() const { return m_infoWidget; }
    ScmRecommenderListWidget *recommenders() const { return m_recommenders; }
    bool isPreviewVisible() const { return m_previewVisible; }
    bool areRecommendersVisible() const { return m_recommendersVisible; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void slot_logoUpdated(MediaList *list, MediaObject *object);
    // The guarded pointer turns null only when the object is destroyed, so a removal that leaves
    // the object alive for a while has to be reported to the page through this slot.
    void slot_mediaObjectIsToBeRemoved(MediaList *list, MediaObject *object);
    void slot_infoWidgetHeightChanged(int h);

private:
    Properties *m_properties;
    QPointer<MediaObject> m_currentObject;
    QPointer<MediaList> m_currentList;
    // This and the other members without a default value hold garbage until the constructor sets
    // them, so that must happen before a resize or a setter can reach them.
    PreviewImageWidget *m_preview;
    ExtrMediaInfoWidget *m_infoWidget;
    ScmRecommenderListWidget *m_recommenders;
    QVBoxLayout *m_recommenderColumn;
    QHBoxLayout *m_mainRow;
    QVBoxLayout *m_infoColumn;
    QHBoxLayout *m_previewRow;
    // Both optional parts are off by default, so a caller that wants the picture or the
    // recommenders has to switch them on.
    bool m_previewVisible = false;
    bool m_recommendersVisible = false;
    int m_previewSpacer;
};

// The related-videos tab: the chosen related clip's picture (a click plays
// it), its header and description, swipes to the next or previous one and
// the optional recommender column.
class ExtrRelatedVideosPage : public ExtrMediaWidget
{
    Q_OBJECT

public:
    explicit ExtrRelatedVideosPage(Properties *properties, QWidget *parent = nullptr);
    ~ExtrRelatedVideosPage() override;

    void setMediaContent(MediaList *list, MediaObject *object) override;
    void setPreviewImage(const QPixmap &picture) override;
    void clearContent() override;
    void setRecommendersVisible(bool visible);
    void setRecommendationHeight(int h);
    void setRecommendations(const QList<SocialMediaRecommendation> &recommendations);
    void clearRecommendations();
    void showContent();
    // Turns false by itself when the clip is destroyed, even without clearContent. It is separate
    // from isContentShown, which reads a plain flag: after such a deletion this returns false
    // while the flag may still be true.
    bool hasContent() const { return m_currentObject != nullptr; }
    void updateView(PlaylistObject *playlist, ClipObject *clip);

    MediaObject *currentObject() const { return m_currentObject; }
    MediaList *currentList() const { return m_currentList; }
    // For tests and screenshots.
    PreviewImageWidget *preview() const { return m_preview; }
    ExtrMediaInfoWidget *infoWidget() const { return m_infoWidget; }
    ScmRecommenderListWidget *recommenders() const { return m_recommenders; }
    SwipeGestureRecognizer *swipeRecognizer() const { return m_swipeRecognizer; }
    bool areRecommendersVisible() const { return m_recommendersVisible; }
    bool isContentShown() const { return m_contentShown; }

signals:
    void signal_previewImageClicked(MediaList *list, MediaObject *object);
    // Neither of the two selection signals carries a clip, so the receiver has to work out the
    // neighbour from its own current choice.
    void signal_selectPrevious();
    void signal_selectNext();

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void slot_logoUpdated(MediaList *list, MediaObject *object);
    // The click brings no arguments, so the list and object for signal_previewImageClicked have to
    // come from the page's own current pair.
    void slot_previewImageClicked();
    void slot_swipeEvent(SwipeGesture *gesture, QObject *watched);
    void slot_infoWidgetHeightChanged(int h);

private:
    // Qt ends a connection by itself only when one side is destroyed, so a list that merely gets
    // replaced would go on signalling this page. Cut its connections while m_currentList still
    // points to it, before the new list is stored.
    void disconnectList();

    Properties *m_properties;
    QPointer<MediaObject> m_currentObject;
    QPointer<MediaList> m_currentList;
    PreviewImageWidget *m_preview;
    ExtrMediaInfoWidget *m_infoWidget;
    ScmRecommenderListWidget *m_recommenders;
    QVBoxLayout *m_recommenderColumn;
    SwipeGestureRecognizer *m_swipeRecognizer;
    QHBoxLayout *m_mainRow;
    QVBoxLayout *m_infoColumn;
    QHBoxLayout *m_previewRow;
    bool m_recommendersVisible = false;
    bool m_contentShown = false;
    int m_previewSpacer;
};
