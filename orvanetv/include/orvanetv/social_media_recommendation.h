/*
 * Holds a recommendation as plain strings, so copies can pass between threads and sit in a
 * QVariant without pointing back at plug-in objects.
 */
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One recommendation of a programme by a social-media user.
class SocialMediaRecommendation
{
public:
    virtual ~SocialMediaRecommendation() = default;

    QString name;
    QString pictureUrl;
    QString linkUrl;
    QString pluginName;
    QString channelName;
    QString programTitle;
    QString clipTitle;
    QString iconPath;
};

Q_DECLARE_METATYPE(SocialMediaRecommendation)
Q_DECLARE_METATYPE(QList<SocialMediaRecommendation>)
