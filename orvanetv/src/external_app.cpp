/*
 * Describes an external application that a view bar button stands for: fromTheme reads its icon,
 * name and address from the theme settings, createButton builds the button from the first two, and
 * target turns an address into a URL.
 */
#include "orvanetv/external_app.h"

#include "orvanetv/button_base.h"
#include "orvanetv/properties.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"
#include "orvanetv/view_bar_button_factory.h"
#include "orvanetv/view_bar_view.h"

namespace {
constexpr int kLaunchAppButtonId = 40;
}

ExternalApp ExternalApp::fromTheme()
{
    const Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    ExternalApp app;
    app.iconName = QString::fromStdString(general->getString("external_app_icon_name", "icon_diz_urozur_bw"));
    app.name = QString::fromStdString(general->getString("external_app_name", "VeruRe DIz Urozur"));
    app.address = QString::fromStdString(general->getString("external_app_url_name", "verure://"));
    return app;
}

TextIconButton *ExternalApp::createButton(ViewBarView *bar) const
{
    const QString icons =
        VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString() +
        QStringLiteral("icons/icons.svg");
    // An icon missing from the theme's SVG file means no button, so callers must be ready for
    // nullptr.
    if (!SvgTool::instance()->elementExists(icons, iconName))
        return nullptr;
    return ViewBarButtonFactory::createTextIconButton(kLaunchAppButtonId, iconName, name, bar);
}

QUrl ExternalApp::target(const QString &address)
{
    // For C:/app.exe the scheme is "c", one character, so the result is a file URL; /opt/app has
    // no scheme and goes the same way.
    const QUrl url(address, QUrl::StrictMode);
    // One letter before the colon is a drive, not a scheme.
    const bool hasScheme = url.isValid() && url.scheme().size() > 1;
    return hasScheme ? url : QUrl::fromLocalFile(address);
}
