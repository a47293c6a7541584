/*
 * Shows the release notes as a wizard page: a label with the version above a read-only text box
 * filled from two HTML files of the theme. The constructor fills both before it sizes them,
 * because the height comes from the text as wrapped to the column. layoutContent() repeats that
 * sizing on every resize.
 */
#include "orvanetv/settings_about_page.h"

#include "orvanetv/log.h"
#include "orvanetv/mouse_widgets.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QTextDocument>
#include <QTextStream>

SettingsAboutPage::SettingsAboutPage(const QString &version, QWidget *parent)
    : ContentPage(parent),
      m_layout(new QGridLayout(this)),
      m_versionLabel(new QLabel(this)),
      m_aboutBox(new OvTextBrowser(this))
{
    setObjectName(QStringLiteral("SettingsAboutPage"));
    setPageType(6);
    setTitle(tr("intro.title.about"));
    setLeftButtonText(tr("intro.button.about.instructions.back"));
    setRightButtonText(tr("intro.button.about.instructions.continue"));
    m_versionLabel->setObjectName(QStringLiteral("SettingsAboutPage-VersionLabel"));
    m_aboutBox->setObjectName(QStringLiteral("SettingsAboutPage-AboutBox"));

    const Properties *properties = ThemeHandler::instance()->getProperties(QStringLiteral("intro.properties"));
    const std::string font =
        properties ? properties->getString("text-font", "Arial, 15, 0, 0;") : std::string("Arial, 15, 0, 0;");
    m_font = ScreenGeometryUtils::parseFont(QString::fromStdString(font), true);

    // The version comes from the catalogue: shown as text, not markup.
    m_versionLabel->setText(QStringLiteral("<b>1. Release Notes</b><br><br>") + version.toHtmlEscaped());
    m_versionLabel->setFont(m_font);

    const QString directory = ThemeHandler::instance()->themeDirectory() + QStringLiteral("/intro/");
    // The order of these calls is the order on the page, as each file is added to the end of the
    // box.
    appendFile(directory, QStringLiteral("about.html"));
    appendFile(directory, QStringLiteral("legalNotice.html"));

    m_aboutBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With no scroll bars, the box has to be tall enough for its whole text; layoutContent() sees
    // to that.
    m_aboutBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_aboutBox->setAcceptRichText(true);
    m_aboutBox->setFont(m_font);
    m_aboutBox->setLineWrapMode(QTextEdit::WidgetWidth);
    m_aboutBox->setReadOnly(true);
    m_aboutBox->setOpenLinks(false);
    m_aboutBox->setOpenExternalLinks(false);
    // Disabled on top of read-only, so the box takes no mouse or keyboard input.
    m_aboutBox->setEnabled(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layoutContent();
}

void SettingsAboutPage::appendFile(const QString &directory, const QString &name)
{
    const QString path = directory + name;
    QFile file(path);
    // A file that cannot be opened is logged and left out, and the page still shows the rest.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ORVANE_ERROR("couldn't open %s: %s path: %s", qPrintable(name), qPrintable(file.errorString()),
                     qPrintable(path));
        return;
    }
    QTextStream stream(&file);
    // Without this the stream would decode the file with the system locale's codec.
    stream.setCodec("UTF-8");
    m_aboutBox->append(stream.readAll());
}

void SettingsAboutPage::layoutContent()
{
    // The page's own margins come out of the content column, or the page
    // would widen the wizard beyond a small screen.
    const QMargins margins = m_layout->contentsMargins();
    const int width = contentWidth() - margins.left() - margins.right();
    // The width has to be set first: the document wraps to it, and only then does its size give
    // the right height. A text 500 high makes the box at least 542.
    m_aboutBox->document()->setTextWidth(width);
    m_aboutBox->setMinimumHeight(int(m_aboutBox->document()->size().height()) + 42);
    m_aboutBox->setFixedWidth(width);
    m_versionLabel->setFixedWidth(width);
    m_versionLabel->setMaximumHeight(m_versionLabel->sizeHint().height());
    m_aboutBox->setContentsMargins(0, 0, 0, 0);
    m_versionLabel->setContentsMargins(0, 0, 0, 0);
    // The widgets are added once, while the layout is empty; calls from resizeEvent() only adjust
    // sizes.
    if (m_layout->count() == 0) {
        m_layout->addWidget(m_versionLabel, 0, 0, Qt::AlignLeft | Qt::AlignTop);
        m_layout->addWidget(m_aboutBox, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    }
}

void SettingsAboutPage::resizeEvent(QResizeEvent *event)
{
    ContentPage::resizeEvent(event);
    layoutContent();
}
