/*
 * Reads and changes the catalogue content behind a MediaObject or UIOption, handing back plain
 * numbers, strings and dates. Most calls go through contentOf() and, for services and timers, a
 * dynamic_cast; a null object or the wrong kind of content ends in a neutral result instead of a
 * failure.
 */
#include "orvanetv/catalogue_items.h"

#include "orvanetv/media_object.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/ui_option.h"

#include <vimbal/av_content.h>
#include <vimbal/logo_database.h>
#include <vimbal/option.h>
#include <vimbal/scheduling.h>
#include <vimbal/service.h>
#include <vimbal/tag.h>

namespace {

// Taking both sides as int lets enumerators of different enum types be compared.
constexpr bool same(int ours, int catalogues) { return ours == catalogues; }

} // namespace

// The class repeats the catalogue's numbers, and streamKind() and optionKind() return catalogue
// values unconverted. If the two sets drift apart, the build stops here.
static_assert(same(CatalogueItems::STREAM_TV, AvContent::STREAM_TYPE_TV) &&
                  same(CatalogueItems::STREAM_RADIO, AvContent::STREAM_TYPE_RADIO),
              "stream types");
static_assert(same(CatalogueItems::OPTION_LANGUAGE, LANGUAGE) && same(CatalogueItems::OPTION_BOOLEAN, BOOLEAN) &&
                  same(CatalogueItems::OPTION_INTEGER, INTEGER) &&
                  same(CatalogueItems::OPTION_SCAN_CONFIGURATION, SCAN_CONFIGURATION) &&
                  same(CatalogueItems::OPTION_PARENTAL_CONTROL, OPTION_TYPE_PARENTAL_CONTROL) &&
                  same(CatalogueItems::OPTION_CHANNEL_LIST, OPTION_TYPE_CHANNEL_LIST),
              "option types");

namespace {

const char *const kActive = "Active";

AvContent *contentOf(MediaObject *object) { return object ? object->getAvContent() : nullptr; }

// setActive() adds and removes this tag, while isActive() looks for it by the same name, so both
// must keep using kActive.
Tag *activeTag() { return TagFactory::getInstance()->getTag(kActive, kActive, ""); }

} // namespace

int CatalogueItems::streamKind(MediaObject *object)
{
    AvContent *content = contentOf(object);
    return content ? content->getStreamType() : 0;
}

bool CatalogueItems::isProtected(MediaObject *object)
{
    AvContent *content = contentOf(object);
    return content && content->isProtected();
}

int CatalogueItems::channelNumber(MediaObject *object)
{
    AvContent *content = contentOf(object);
    // Zero also stands for an object without content.
    return content ? static_cast<int>(content->getChannelNumber()) : 0;
}

bool CatalogueItems::isActive(MediaObject *object)
{
    AvContent *content = contentOf(object);
    return content && content->hasTag(std::string(kActive));
}

void CatalogueItems::setActive(MediaObject *object, bool active)
{
    AvContent *content = contentOf(object);
    if (!content)
        return;
    if (active)
        content->addTag(activeTag());
    else
        content->removeTag(activeTag());
}

void CatalogueItems::setViewerNumber(MediaObject *object, unsigned int number)
{
    // Content that is not a service is left alone; a null pointer passes through the cast as null.
    if (auto *service = dynamic_cast<Service *>(contentOf(object))) {
        service->setChannelNumber(number);
        OvServices::setViewerNumbered(service, true);
    }
}

AvContent *CatalogueItems::timerService(MediaObject *timer)
{
    auto *scheduling = dynamic_cast<Scheduling *>(contentOf(timer));
    // Null when the object is no timer, and also when the timer's target is not a Service.
    return scheduling ? dynamic_cast<Service *>(scheduling->getTargetService()) : nullptr;
}

bool CatalogueItems::timerTimes(MediaObject *timer, QDateTime *start, QDateTime *end)
{
    auto *scheduling = dynamic_cast<Scheduling *>(contentOf(timer));
    // On failure both outputs keep their old values; on success either pointer may be null to skip
    // that time.
    if (!scheduling)
        return false;
    if (start)
        *start = QDateTime::fromSecsSinceEpoch(scheduling->getStartTimeT());
    if (end)
        *end = QDateTime::fromSecsSinceEpoch(scheduling->getEndTimeT());
    return true;
}

int CatalogueItems::optionKind(UIOption *option)
{
    Option *catalogueOption = option ? option->getOption() : nullptr;
    // -1 means there is no option behind the object; other values compare directly with the
    // OPTION_ constants checked above.
    return catalogueOption ? static_cast<int>(catalogueOption->getType()) : -1;
}

std::string CatalogueItems::themeLogoFile(const QString &folder, const QString &name, unsigned int networkId)
{
    LogoDatabase *logos = ThemeHandler::instance()->getLogoDatabase(folder);
    // An empty string is returned when the theme folder has no logo database.
    return logos ? logos->getFilename(name.toUtf8().toStdString(), networkId) : std::string();
}
