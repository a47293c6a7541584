#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One recommendation of a programme by a social-media user.
class SocialMediaRecommendation
{
public:
    virtual ~SocialMediaRecommendation() = default;

    QString recommenderName;
    QString recommenderPictureUrl;
    QString recommenderProfileUrl;
    QString providerName;
    QString channelName;
    QString programTitle;
    QString clipTitle;
    QString providerIconPath;
};

Q_DECLARE_METATYPE(SocialMediaRecommendation)
Q_DECLARE_METATYPE(QList<SocialMediaRecommendation>)
