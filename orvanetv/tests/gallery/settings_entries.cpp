// Gallery entries of the settings screen: each tab of a settings screen
// over doubles of the settings notifier and the catalogue's options.
#include "gallery_registry.h"

#include "orvanetv/action.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/settings_view_control.h"
#include "orvanetv/ui_option.h"

#include <vimbal/option.h>

#include <QGraphicsView>

namespace {

class GallerySettings : public NtfSettings
{
    Q_OBJECT

public:
    // The pointer is borrowed: this class never deletes the handler, which in the shot is a child
    // of the control.
    void setOptionGroupHandler(UIOptionGroupHandler *holder) override { m_holder = holder; }
    UIOptionGroupHandler *optionGroupHandler() override { return m_holder; }
    // Saving does nothing, so a request made through this notifier stores no settings.
    void requestSaveSettings() override {}

private:
    UIOptionGroupHandler *m_holder = nullptr;
};

// The options the program and the broadcast plug-in offer, with values.
UIOptionGroup *galleryOptions(QObject *owner)
{
    UIOptionGroup *group = UIOptionGroup::createOptionGroup(QStringLiteral("gallery_options"), QString());
    // The owner deletes the group; settingsTab() passes the handler that also lists it.
    group->setParent(owner);
    // Returns the option so that the caller can set its value in the same statement or keep it for
    // more calls.
    auto add = [group](int type, int category, const char *id, const char *description) {
        UIOption *option =
            UIOption::createOption(type, category, QLatin1String(id), QLatin1String(description), false);
        group->addOption(option);
        return option;
    };
    add(BOOLEAN, OPTION_CATEGORY_GENERAL, "settings.option.id.compositing.enabled",
        "settings.option.description.compositing.enabled")
        ->setBoolValue(true);
    add(BOOLEAN, OPTION_CATEGORY_GENERAL, "settings.option.id.enable.subtitles",
        "settings.option.description.enable.subtitles")
        ->setBoolValue(false);
    add(INTEGER, OPTION_CATEGORY_GENERAL, "settings.option.id.timeshift.length",
        "settings.option.description.timeshift.length")
        ->setIntValue(90);
    const QStringList languages{"eng", "fin", "swe", "deu", "fra", "dut", "nor", "dan"};
    for (const char *id : {"settings.option.id.esg.language", "settings.option.id.audio.language"}) {
        // Both language options share this body, and the id picks the matching description. The
        // texts are compared with qstrcmp, since == on two char pointers would compare addresses.
        UIOption *language = add(LANGUAGE, OPTION_CATEGORY_LANGUAGE, id,
                                 qstrcmp(id, "settings.option.id.esg.language") == 0
                                     ? "settings.option.description.esg.language"
                                     : "settings.option.description.audio.language");
        language->setPossibleStringValues(languages);
        // "fin" is one of the values offered on the line before; keep the two in step.
        language->setStringValue(QStringLiteral("fin"));
    }
    // No value is set here, so this option shows whatever it starts with.
    add(BOOLEAN, OPTION_CATEGORY_TELEVISION, "settings.option.id.hide.radio", "settings.option.description.hide.radio");
    UIOption *location = add(SCAN_CONFIGURATION, OPTION_CATEGORY_TELEVISION, "settings.option.id.location",
                             "settings.option.description.location");
    // The value chosen next has to match one of these strings letter for letter.
    location->setPossibleStringValues({"Finland", "Finland - Helsinki", "Sweden", "Norway", "Denmark"});
    location->setStringValue(QStringLiteral("Finland - Helsinki"));
    return group;
}

// The tab is a count of steps from the first one, not a name or an id.
GalleryShot settingsTab(QSize screen, int tab)
{
    auto *view = new QGraphicsView;
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *control = new SettingsViewControl;
    // Makes the view the root of the ownership tree, so the view returned in the shot is enough to
    // keep everything alive.
    control->setParent(view);
    auto *holder = new UIOptionGroupHandler;
    holder->setParent(control);
    holder->addGroup(galleryOptions(holder));
    auto *settings = new GallerySettings;
    settings->setParent(control);
    // The handler, already filled, is in place before the configuration reaches the control, so
    // the options can be found from the first update on.
    settings->setOptionGroupHandler(holder);
    settings->setVersion(QStringLiteral("1.0 (gallery)"));
    auto *configuration = new BasePluginCfgObject;
    configuration->setParent(control);
    configuration->setType(6);
    configuration->addNotifier(settings);
    control->init();
    control->configurationUpdated({configuration});
    control->start(view, false);
    // The control is sized only after start() has given it the view; the scene rectangle below is
    // set to the same size.
    control->resize(screen.width(), screen.height());
    view->setSceneRect(QRectF(QPointF(0, 0), QSizeF(screen)));
    // Tab 0 sends nothing and tab 2 sends two steps to the right. The entries below therefore
    // depend on the order of the tabs: a tab added in front would shift what each of them shows.
    for (int i = 0; i < tab; ++i) {
        // The action lives on the stack for one turn of the loop, so its address is valid just
        // during the call.
        Action right(nullptr, Action::RIGHT);
        control->handleAction(&right);
    }
    GalleryShot shot;
    shot.widget = view;
    return shot;
}

} // namespace

ORVANE_GALLERY_ENTRY("settings-general", "Settings: the general options",
                     [](QSize screen) { return settingsTab(screen, 0); });
ORVANE_GALLERY_ENTRY("settings-language", "Settings: language lists by name",
                     [](QSize screen) { return settingsTab(screen, 1); });
ORVANE_GALLERY_ENTRY("settings-television", "Settings: television options and the channel search",
                     [](QSize screen) { return settingsTab(screen, 2); });
ORVANE_GALLERY_ENTRY("settings-about", "Settings: about, with the version",
                     [](QSize screen) { return settingsTab(screen, 3); });

#include "settings_entries.moc"
