// Gallery entries of the channel strip, the clip rows and the preview image.
#include "gallery_registry.h"

#include "orvanetv/screen_geometry_utils.h"

#include "fake_catalogue.h"
#include "strip_fakes.h"

#include "orvanetv/clip_object.h"
#include "orvanetv/media_object_bar.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/playlist_widget.h"
#include "orvanetv/preview_image_widget.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>
#include <vector>

using namespace orvane_test;

namespace {

// Makes two strips as scenes and two pages as widgets. The strips share a backdrop and a helper
// that sizes, fills and places the bar, so their own code deals with the list alone. The playlist
// rows need more: each clip object refers to a fake catalogue item, and the items are kept by a
// holder under the same owner as the playlist. Where a picture depends on the widget having been
// shown, the work is put into the shot's after-show step.
class RecommendedClip : public FakeClip
{
public:
    RecommendedClip(unsigned int id, const std::string &title, int count) : FakeClip(id, title), count(count) {}
    // Answers with the fixed number given at construction, so a shot can have clips with and
    // without recommendations.
    int getRecommendationsCount() override { return count; }
    int count;
};

// Catalogue items the fake clips stand for, kept as long as the shot.
class ClipItems : public QObject
{
public:
    explicit ClipItems(QObject *parent) : QObject(parent) {}
    // Each item sits in its own allocation, so the plain pointers given to the clip objects stay
    // valid when the vector grows.
    std::vector<std::unique_ptr<FakeClip>> items;
};

QGraphicsScene *stripScene(QSize screen)
{
    auto *scene = new QGraphicsScene(QRectF(QPointF(0, 0), QSizeF(screen)));
    // The gradient runs from the top edge to the bottom one, so its end point follows the screen's
    // height.
    QLinearGradient sky(0, 0, 0, screen.height());
    sky.setColorAt(0, QColor(0x1b, 0x3a, 0x5a));
    sky.setColorAt(1, QColor(0x05, 0x0b, 0x14));
    // An item, not the scene's background: the gallery's view under X
    // paints a background of its own.
    auto *backdrop = scene->addRect(scene->sceneRect(), Qt::NoPen, sky);
    // Puts the backdrop below items added with the default z value of 0, whatever the order of
    // adding.
    backdrop->setZValue(-1);
    return scene;
}

// Takes over the list: it becomes a child of the scene, so callers create it without an owner and
// must not delete it.
MediaObjectBar *addBar(QGraphicsScene *scene, QSize screen, MediaList *list)
{
    auto *bar = new MediaObjectBar;
    scene->addItem(bar);
    // Gives the bar its width; y and height are provisional, as the bar is placed again once its
    // layout exists.
    bar->setGeometry(0, screen.height() - 110, screen.width(), 100);
    bar->createLayout();
    // Above the bottom edge at the height the bar takes at this scale.
    bar->setPos(0, screen.height() - bar->size().height() - qRound(ScreenGeometryUtils::scaled(10)));
    bar->setVisible(true);
    bar->setMediaList(list);
    list->setParent(scene);
    return bar;
}

// Twenty services: the third plays, the fifth is recorded, the seventh
// cannot be played, the ninth is paid; two have no logo.
GalleryShot serviceStripShot(QSize screen)
{
    GalleryShot shot;
    shot.scene = stripScene(screen);
    auto *list = new FakeStripList;
    for (int i = 1; i <= 20; ++i) {
        const bool noLogo = i == 4 || i == 11;
        FakeStripObject *service =
            list->add(i, QStringLiteral("Channel %1").arg(i), noLogo ? QPixmap() : fakeLogo(i));
        // These tests use the ids, which start at 1, while the position passed to getObject()
        // below starts at 0: position 2 is the service with id 3.
        service->recordedFlag = i == 5;
        service->playable = i != 7;
        service->protectedFlag = i == 9;
    }
    list->setCurrentObject(list->getObject(2));
    MediaObjectBar *bar = addBar(shot.scene, screen, list);
    // Has to follow addBar(), which is where the bar receives its list.
    bar->selectNext(5);
    return shot;
}

GalleryShot clipStripShot(QSize screen)
{
    GalleryShot shot;
    shot.scene = stripScene(screen);
    auto *list = new FakeStripList(MediaObject::TYPE_PLAYLIST);
    for (int i = 1; i <= 14; ++i) {
        // The logo numbers run from 41 to 54, apart from the 1 to 20 of the services.
        FakeStripObject *clip = list->add(i, QStringLiteral("Clip %1").arg(i), fakeLogo(i + 40, QSize(160, 90)));
        clip->type = MediaObject::TYPE_CLIP;
        // Minutes are 3 times the number and seconds 7 times, both modulo 60, with seconds padded
        // to two digits: clip 1 gives "3:07" and clip 9 gives "27:03".
        clip->duration = QStringLiteral("%1:%2").arg(i * 3 % 60).arg(i * 7 % 60, 2, 10, QLatin1Char('0'));
    }
    list->setCurrentObject(list->getObject(0));
    addBar(shot.scene, screen, list);
    return shot;
}

// A playlist of clips with ratings, uploaders, provider logos and previews.
PlaylistObject *makePlaylist(QObject *owner, int clips)
{
    // The holder needs no further reference: its parent keeps it, and with it the items, until the
    // owner goes.
    auto *items = new ClipItems(owner);
    auto *playlist = new CountingPlaylist;
    playlist->setParent(owner);
    playlist->role = PlaylistObject::ROLE_RELATED;
    playlist->title = QStringLiteral("Related videos");
    const char *titles[] = {"Harbour at dawn", "Northern lights over the fjord", "City tram ride",
                            "Cooking with herbs", "Mountain pass in winter"};
    for (int i = 0; i < clips; ++i) {
        // Titles repeat after five clips. Even positions get a count of 3 + i and odd ones 0, so
        // four clips have 3, 0, 5 and 0.
        items->items.push_back(std::make_unique<RecommendedClip>(500 + i, titles[i % 5], i % 2 == 0 ? 3 + i : 0));
        FakeClip *item = items->items.back().get();
        // Steps through 0.15, 0.35, 0.55, 0.75 and 0.95, then starts over.
        item->propertyAdd("rating", std::to_string(0.15 + 0.2 * (i % 5)));
        item->propertyAdd("description",
                          "A short film about the place and the people who live there, filmed over one season.");
        // Four clips get 65, 496, 927 and 1358.
        item->propertyAdd("duration", std::to_string(65 + i * 431));
        auto *clip = new ClipObject;
        // The clip is tied to its catalogue item before the playlist sees it.
        clip->init(item, 0);
        playlist->insertObject(clip);
        // Each clip gets two pictures of different shape, a square default logo and a 16:9 one,
        // with separate numbers so that they can be told apart.
        playlist->setObjectDefaultLogo(clip, fakeLogo(i + 1, QSize(48, 48)));
        playlist->setObjectLogo(clip, fakeLogo(i + 60, QSize(320, 180)));
    }
    // Position 1 is the second clip, so a playlist made here should have at least two; the caller
    // asks for four.
    playlist->setCurrentObject(playlist->getObject(1));
    return playlist;
}

GalleryShot playlistModesShot(QSize screen)
{
    GalleryShot shot;
    auto *page = new QWidget;
    page->resize(screen);
    // A plain widget paints its palette's window colour only with this set. The Base colour below
    // is for the item views inside, which inherit the palette.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor(0x0d, 0x1b, 0x2a));
    palette.setColor(QPalette::Base, QColor(0x0d, 0x1b, 0x2a));
    page->setPalette(palette);
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    for (int mode = 0; mode < 3; ++mode) {
        auto *widget = new PlaylistWidget(page);
        widget->itemHeight = 120;
        // Every widget gets a playlist of its own, so the three modes share no state such as the
        // current clip. Height, playlist and mode are all set before populate() is called.
        widget->setPlaylist(makePlaylist(page, 4));
        widget->setMode(mode);
        widget->populate();
        row->addWidget(widget);
        // Just the first widget has a row selected by hand; the other two are left as populate()
        // made them.
        if (mode == 0)
            widget->listWidget()->setCurrentRow(2);
    }
    shot.widget = page;
    // Rows in preview mode ask for their pictures when first painted; an
    // offscreen shot paints only once, so paint once before it.
    shot.afterShow = [page] {
        // The image is thrown away; it is the painting that matters.
        QImage warm(page->size(), QImage::Format_ARGB32);
        page->render(&warm);
    };
    return shot;
}

GalleryShot previewImageShot(QSize screen)
{
    GalleryShot shot;
    auto *page = new QWidget;
    page->resize(screen);
    page->setStyleSheet(QStringLiteral("background: #0d1b2a; color: #e6e6e6;"));
    auto *column = new QVBoxLayout(page);
    auto *caption = new QLabel(QStringLiteral("Preview image: picture with play sign; empty outline"), page);
    column->addWidget(caption);
    caption->setWordWrap(true);
    auto *row = new QHBoxLayout;
    // Two 16:9 pictures side by side, at most 480 wide, with room for the
    // page's margins and the spacing between them.
    const int width = qMin(480, (screen.width() - 80) / 2);
    const QSize picture(width, width * 9 / 16);
    auto *filled = new PreviewImageWidget(page);
    filled->setFixedSize(picture);
    filled->setBackgroundColor(QColor(0x20, 0x20, 0x20));
    row->addWidget(filled);
    // Gets neither picture nor background colour, to stand beside the filled one for comparison.
    auto *empty = new PreviewImageWidget(page);
    empty->setFixedSize(picture);
    row->addWidget(empty);
    column->addLayout(row);
    // Takes up the spare height, so caption and pictures stay at the top of the page.
    column->addStretch();
    shot.widget = page;
    // The pointer is held plainly because the page owns the widget, and the page is what the shot
    // returns.
    shot.afterShow = [filled] { filled->setImage(fakeLogo(7, QSize(640, 360))); };
    return shot;
}

} // namespace

ORVANE_GALLERY_ENTRY("strip-services",
                     "channel strip of 20 services: playing, recorded, unplayable, paid, two without logo",
                     serviceStripShot);
ORVANE_GALLERY_ENTRY("strip-clips", "clip strip with row numbers and durations", clipStripShot);
ORVANE_GALLERY_ENTRY("playlist-modes", "playlist widgets in modes 0, 1 and 2, ending in tap-for-more",
                     playlistModesShot);
ORVANE_GALLERY_ENTRY("preview-image", "preview image with its play sign, and an empty one", previewImageShot);
