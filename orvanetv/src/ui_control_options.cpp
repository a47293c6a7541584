// The application controller's own options: user-interface language and
// composite rendering.
#include "orvanetv/ui_control.h"

#include "orvanetv/ce_handler.h"
#include "orvanetv/dictionary_handler.h"
#include "orvanetv/log.h"
#include "orvanetv/properties.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/ui_option.h"

#include <vimbal/option.h>

#include <QCoreApplication>
#include <QSettings>

namespace {

const char *const kLanguageId = "settings.option.id.ui.language";
const char *const kCompositingId = "settings.option.id.compositing.enabled";
const char *const kFirstUseKey = "firstuse/composite_rendering_checked";

// slot_optionChanged writes the compositing choice through this same lookup that
// createUiOptionGroups reads it from, so both must keep naming one file.
Properties *generalProperties()
{
    return ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
}

} // namespace

void UIControl::releaseUiOptionGroups()
{
    // The member list is emptied before anything is deleted, so it never holds a dangling pointer.
    const QList<UIOptionGroup *> groups = m_uiOptionGroups;
    m_uiOptionGroups.clear();
    // An open catalogue engine stores the groups' values when it closes:
    // they stay until it has.
    if (m_ceHandler && m_ceHandler->engine()) {
        // Retired groups pile up here over repeated calls and are deleted by the first later call
        // that finds no open engine.
        m_retiredUiOptionGroups += groups;
        return;
    }
    for (UIOptionGroup *group : groups + m_retiredUiOptionGroups)
        delete group;
    m_retiredUiOptionGroups.clear();
}

// Each call replaces the previous set. The controller keeps ownership of the groups it returns,
// and pointers from an earlier call may be dead once this one returns.
QList<UIOptionGroup *> UIControl::createUiOptionGroups()
{
    releaseUiOptionGroups();

    UIOptionGroup *group = UIOptionGroup::createOptionGroup(QStringLiteral("UI_options"), QString());

    UIOption *language = UIOption::createOption(LANGUAGE, OPTION_CATEGORY_LANGUAGE, QLatin1String(kLanguageId),
                                                QStringLiteral("settings.option.id.description.language"), false);
    // With a direct connection the slot runs inside the emit, before the code that changed the
    // option goes on. The connection precedes the setters below, so a change they report already
    // reaches slot_optionChanged.
    connect(language, &UIOption::signal_optionChanged, this, &UIControl::slot_optionChanged, Qt::DirectConnection);
    if (m_dictionary) {
        language->setStringValue(m_dictionary->defaultLocale());
        language->setPossibleStringValues(m_dictionary->availableLocales());
    }
    group->addOption(language);

    UIOption *compositing =
        UIOption::createOption(BOOLEAN, OPTION_CATEGORY_GENERAL, QLatin1String(kCompositingId),
                               QStringLiteral("settings.option.description.compositing.enabled"), false);
    connect(compositing, &UIOption::signal_optionChanged, this, &UIControl::slot_optionChanged,
            Qt::DirectConnection);
    // The theme's choice is the default on every run, not only the first:
    // a theme made for screens without a compositor stays masked.
    const bool value = generalProperties()->getInt("composite_rendering", 1) == 1;
    // This flag does not choose the value; it only limits the extra log line and the settings
    // write to the first run.
    const bool firstUseDone = m_settings->value(QLatin1String(kFirstUseKey), false).toBool();
    ORVANE_DEBUG("Firstuse check:%u", firstUseDone ? 1u : 0u);
    if (!firstUseDone) {
        ORVANE_DEBUG("Firstuse check composite rendering:%u", value ? 1u : 0u);
        m_settings->setValue(QLatin1String(kFirstUseKey), true);
        m_settings->sync();
    }
    compositing->setBoolValue(value);
    group->addOption(compositing);

    m_uiOptionGroups << group;
    return m_uiOptionGroups;
}

void UIControl::slot_optionChanged(UIOption *option)
{
    if (!option)
        return;
    const QString id = option->getId();
    if (id == QLatin1String(kLanguageId)) {
        if (m_dictionary)
            m_dictionary->setLanguage(option->getStringValue());
    } else if (id == QLatin1String(kCompositingId)) {
        // Starts as false because getBoolValue leaves it untouched when there is no option to
        // read.
        bool enabled = false;
        option->getBoolValue(&enabled);
        ORVANE_DEBUG("Setting composite rendering :%u", enabled ? 1u : 0u);
        // Stored as 1 or 0 to fit the test in createUiOptionGroups, where 1 alone means on and a
        // missing entry counts as 1.
        generalProperties()->setInt("composite_rendering", enabled ? 1 : 0);
    }
}
