/*
 * Shows a label above a list of recommendations, where each row pairs a plugin name and a
 * recommender's name with an icon. setRecommendations() builds the rows at once with local plugin
 * icons, and a row with a picture address also starts a download that may replace its icon later.
 * Row and icon heights are read from the theme once, in the constructor, while the row font and
 * colour are read again at each rebuild. Clicking a row hands its link to the desktop, after the
 * same http/https check that picture addresses go through.
 */
#include "orvanetv/scm_recommender_list_widget.h"

#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/log.h"
#include "orvanetv/properties.h"
#include "orvanetv/scm_recommender_list_widget_item.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/variable_handler.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const char *const kContext = "ScmRecommenderListWidget";
const char *const kRecommendersText = QT_TRANSLATE_NOOP("ScmRecommenderListWidget", "recommend.info.recommenders");

// A null theme is allowed here and in themeInt(): the fallback is then used, so the widget can be
// built without a theme.
std::string themeString(const Properties *theme, const char *key, const char *fallback)
{
    return theme ? theme->getString(key, fallback) : std::string(fallback);
}

int themeInt(const Properties *theme, const char *key, int fallback)
{
    return theme ? theme->getInt(key, fallback) : fallback;
}

QString pluginIconPath(const QString &plugin)
{
    return VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString() +
           QStringLiteral("/images/icons/") + plugin + QStringLiteral("_icon_32x32.png");
}

} // namespace

ScmRecommenderListWidget::ScmRecommenderListWidget(Properties *theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("ScmRecommenderListWidget"));
    m_itemHeight = themeInt(theme, "recommenders-list-item-height", 44);
    m_iconHeight = themeInt(theme, "recommenders-list-item-icon-height", 32);
    setMaximumWidth(themeInt(theme, "list-width", 210));

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_list = new QListWidget(this);
    layout->addWidget(m_label);
    layout->addWidget(m_list);
    // The stretch takes up height left over below the list, which keeps the label and the list
    // together at the top.
    layout->addStretch();

    if (theme)
        ExtrWidgetFactory::setLookAndFeel(m_list, theme);
    m_list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_list->setIconSize(QSize(m_iconHeight, m_iconHeight));
    // The text lists family, pixel size, bold and italic, so the fallback is a bold Arial of 15
    // pixels. Passing true applies the global scale factor as it stands now; a later change does
    // not reach this font.
    const QFont font =
        ScreenGeometryUtils::parseFont(QString::fromStdString(themeString(theme, "service-text-font", "Arial, 15, 1, 0;")), true);
    const QColor colour = ScreenGeometryUtils::parseColor(
        QString::fromStdString(themeString(theme, "service-text-font-color", "FFFFFF")), QColor(Qt::white));
    ExtrWidgetFactory::setLookAndFeel(m_label, font, colour);
    connect(m_list, &QListWidget::itemClicked, this, &ScmRecommenderListWidget::slot_recommenderItemClicked);
}

void ScmRecommenderListWidget::setPreferredHeight(int h)
{
    // The list gets what the label leaves over: with a label hint of 20, a height of 300 gives the
    // list 280. A height of 20 leaves 0 and is refused before either fixed height has changed.
    const int listHeight = h - m_label->sizeHint().height();
    if (listHeight <= 0) {
        ORVANE_WARNING("setPreferredHeight() - invalid height");
        return;
    }
    m_list->setFixedHeight(listHeight);
    setFixedHeight(h);
}

void ScmRecommenderListWidget::clear()
{
    // Clearing deletes the rows, and each row takes its network manager with it, so pending
    // downloads end here and cannot reach a row that is gone.
    m_list->clear();
    m_label->setText(QCoreApplication::translate(kContext, kRecommendersText));
}

void ScmRecommenderListWidget::setRecommendations(const QList<SocialMediaRecommendation> &recommendations)
{
    m_list->clear();
    const QFont font =
        ScreenGeometryUtils::parseFont(QString::fromStdString(themeString(m_theme, "item-font", "Arial, 15, 0, 0;")), true);
    const QColor colour = ScreenGeometryUtils::parseColor(
        QString::fromStdString(themeString(m_theme, "item-font-color", "CCCCCC")), QColor(0xcc, 0xcc, 0xcc));
    for (const SocialMediaRecommendation &recommendation : recommendations) {
        QPixmap icon(pluginIconPath(recommendation.pluginName));
        // A missing icon file gives a null pixmap, which is not scaled; the row then has no icon
        // unless a downloaded picture supplies one.
        if (!icon.isNull())
            icon = icon.scaledToHeight(m_iconHeight, Qt::FastTransformation);
        // Passing the list to the constructor appends the row and makes the list its owner, so
        // nothing here has to delete it.
        auto *item = new ScmRecommenderListWidgetItem(
            recommendation.pluginName + QLatin1Char('\n') + recommendation.name, m_list);
        item->setIcon(QIcon(icon));
        item->setSizeHint(QSize(m_list->width(), m_itemHeight));
        item->setFont(font);
        item->setForeground(colour);
        item->setRecommendation(recommendation);
        // slot_replyFinished() uses this height as the side of the box into which the downloaded
        // picture is fitted.
        item->setIconHeight(m_iconHeight);
        if (!recommendation.pictureUrl.isEmpty())
            downloadPicture(item, recommendation.pictureUrl);
    }
    // Makes the first row current without selecting it, so keyboard navigation has a starting
    // point but no row appears chosen.
    m_list->setCurrentRow(0, QItemSelectionModel::Clear);
    m_label->setText(QCoreApplication::translate(kContext, kRecommendersText));
}

// True means that a request was started, not that a picture arrived; the outcome is known only in
// the item's slot_replyFinished(). Every row has its own manager, so a reply reaches the right row
// without any lookup.
bool ScmRecommenderListWidget::downloadPicture(ScmRecommenderListWidgetItem *item, const QString &url)
{
    const QUrl address(url);
    if (!item || !ScmRecommenderListWidgetItem::isWebUrl(address)) {
        ORVANE_WARNING("downloadPicture() - not fetched: %s", qPrintable(address.toDisplayString()));
        return false;
    }
    QMutexLocker hold(&m_mutex);
    QNetworkAccessManager *manager = item->createNetworkAccessManager();
    connect(manager, &QNetworkAccessManager::finished, item, &ScmRecommenderListWidgetItem::slot_replyFinished);
    manager->get(QNetworkRequest(address));
    return true;
}

void ScmRecommenderListWidget::slot_recommenderItemClicked(QListWidgetItem *item)
{
    // The static_cast below is valid only for rows that carry this type value, so other rows are
    // left alone.
    if (!item || item->type() != ScmRecommenderListWidgetItem::ITEM_TYPE)
        return;
    auto *recommender = static_cast<ScmRecommenderListWidgetItem *>(item);
    const QUrl profile(recommender->recommendation().linkUrl);
    // openUrl() passes a URL to whatever handler the desktop has for its scheme, so a link such as
    // a file: URL has to be stopped before it.
    if (!ScmRecommenderListWidgetItem::isWebUrl(profile)) {
        ORVANE_WARNING("slot_recommenderItemClicked() - profile not opened: %s", qPrintable(profile.toDisplayString()));
        return;
    }
    QDesktopServices::openUrl(profile);
}
