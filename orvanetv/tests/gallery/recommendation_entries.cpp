// Gallery entries of the recommendation toast and the recommender list.
#include "gallery_registry.h"

#include "orvanetv/background_graphics_widget.h"
#include "orvanetv/scm_recommender_list_widget.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/toast.h"
#include "orvanetv/toast_ctrl.h"

#include <QGraphicsScene>

namespace {

// Registers two shots of a toast and one of a recommender list, all fed with recommendations made
// by a single helper. The toast is a scene item over the background picture, and its texts come
// straight from the static functions of ToastCtrl, so no controller is created. The list is a
// plain widget and is returned as such instead of a scene.
SocialMediaRecommendation person(const QString &name, const QString &channel, const QString &program,
                                 const QString &clip)
{
    SocialMediaRecommendation r;
    r.name = name;
    r.pluginName = QStringLiteral("twitter");
    r.channelName = channel;
    r.programTitle = program;
    r.clipTitle = clip;
    // The parts are simply joined, so the theme directory has to end in a separator for the path
    // to be right.
    r.iconPath = ThemeHandler::instance()->themeDirectory() + QStringLiteral("images/icons/twitter_icon_32x32.png");
    return r;
}

GalleryShot toastShot(QSize screen, bool rounded)
{
    // The configured size is shared state, so it is set before the widgets that may measure by it
    // are created.
    ScreenGeometryUtils::setConfiguredScreenSize(screen.width(), screen.height());
    GalleryShot shot;
    shot.scene = new QGraphicsScene(QRectF(QPointF(0, 0), QSizeF(screen)));
    shot.scene->setBackgroundBrush(Qt::black);
    auto *picture = new BackGroundGraphicsWidget;
    shot.scene->addItem(picture);
    picture->showBackground();
    auto *toast = new Toast;
    shot.scene->addItem(toast);
    // Keeps the toast above the background picture, whose own z value isn't raised here.
    toast->setZValue(10);
    toast->setRoundedCorners(rounded);
    const SocialMediaRecommendation r = person("Ann <Friend>", "Channel 12", "Evening news & weather", "");
    toast->setTexts(ToastCtrl::headingText(r, 1, 3), ToastCtrl::bodyText(r));
    // Rounding is off while the toast is shown and set again after, so round corners arrive as a
    // change to a visible toast. For the square shot each of these calls passes false.
    toast->setRoundedCorners(false);
    toast->show();
    toast->setRoundedCorners(rounded);
    return shot;
}

GalleryShot listShot(QSize screen)
{
    auto *list = new ScmRecommenderListWidget(nullptr);
    list->setStyleSheet(QStringLiteral("background: #18283a;"));
    // At most 210 wide: a 1280 screen gives 210, a 200 screen gives 200.
    list->resize(qMin(screen.width(), 210), screen.height());
    // Three cases: channel with programme, a clip alone, and a name holding markup characters.
    list->setRecommendations({person("Ann", "Channel 12", "Evening news", ""), person("Bob", "", "", "Cats"),
                              person("Cid <admin>", "Channel 4", "Film", "")});
    GalleryShot shot;
    shot.widget = list;
    return shot;
}

} // namespace

ORVANE_GALLERY_ENTRY("toast", "recommendation toast in the bottom-right corner, square", [](QSize screen) {
    return toastShot(screen, false);
});
ORVANE_GALLERY_ENTRY("toast-rounded", "recommendation toast with rounded corners", [](QSize screen) {
    return toastShot(screen, true);
});
ORVANE_GALLERY_ENTRY("recommender-list", "recommender list: provider icon, provider and name per person", listShot);
