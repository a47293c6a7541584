#pragma once

#include "orvanetv/social_media_recommendation.h"

#include <QList>
#include <QMutex>
#include <QWidget>

class Properties;
class QLabel;
class QListWidget;
class QListWidgetItem;
class ScmRecommenderListWidgetItem;

// The people who recommended a programme: provider icon, then their own
// picture once fetched; a click opens their profile in the browser.
class ScmRecommenderListWidget : public QWidget
{
    Q_OBJECT

public:
    ScmRecommenderListWidget(Properties *theme, QWidget *parent = nullptr);

    void clear();
    void setRecommendations(const QList<SocialMediaRecommendation> &recommendations);
    // The list gets h less the title's height; the whole widget gets h.
    void setPreferredHeight(int h);
    // False when nothing was asked for: an empty or non-web address.
    bool downloadPicture(ScmRecommenderListWidgetItem *item, const QString &url);

    QListWidget *list() const { return m_list; }
    QLabel *label() const { return m_label; }
    int itemHeight() const { return m_itemHeight; }
    int iconHeight() const { return m_iconHeight; }

private slots:
    void slot_recommenderItemClicked(QListWidgetItem *item);

private:
    Properties *m_theme;
    QLabel *m_label = nullptr;
    QListWidget *m_list = nullptr;
    int m_itemHeight = 44;
    int m_iconHeight = 32;
    QMutex m_mutex;
};
