/*
 * Builds the pages that the intro frame shows: a licence text, an instruction with a picture, and
 * a list of receiver steps. The constructors set the page type, title and button texts and then
 * lay out the content at a width derived from the screen. The text browsers have their scroll bars
 * switched off and are made as tall as their document, so scrolling is left to the area around the
 * page.
 */
#include "orvanetv/intro_pages.h"

#include "orvanetv/mouse_widgets.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QTextDocument>
#include <QUrl>

namespace {

QString themePath() { return ThemeHandler::instance()->themeDirectory(); }

void configureReadOnlyBrowser(OvTextBrowser *browser)
{
    browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    browser->setAcceptRichText(true);
    browser->setLineWrapMode(QTextEdit::WidgetWidth);
    browser->setReadOnly(true);
    browser->setOpenExternalLinks(false);
    // Stops the browser from following any link itself. Turning off external links alone would
    // still let a local link replace the page's text.
    browser->setOpenLinks(false);
}

// A step picture at the screen's scale.
QPixmap scaledPicture(const QString &path)
{
    QPixmap picture(path);
    const qreal factor = ScreenGeometryUtils::scaleFactor();
    // A picture that failed to load is returned as it is, and at a factor of 1 the resampling is
    // skipped to keep it sharp.
    if (picture.isNull() || qFuzzyCompare(factor, 1.0))
        return picture;
    // At a factor of 1.5 a 100x50 picture becomes 150x75. A side that rounds to 0 is raised to 1,
    // so the target size is never empty.
    const QSize size = (QSizeF(picture.size()) * factor).toSize().expandedTo(QSize(1, 1));
    return picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QString introPictureDirectory()
{
    QString directory = themePath();
    // The slash is added only when missing, so "themes/a" and "themes/a/" both lead to
    // "themes/a/intro/images/".
    if (!directory.endsWith(QLatin1Char('/')))
        directory += QLatin1Char('/');
    return directory + QStringLiteral("intro/images/");
}

IntroEula::IntroEula(const QString &fileName)
    : m_layout(new QGridLayout(this)),
      m_browser(new OvTextBrowser(this))
{
    setObjectName(QStringLiteral("IntroEula"));
    m_layout->blockSignals(true);
    m_browser->setObjectName(QStringLiteral("IntroEula-TextBrowser"));
    setPageType(2);
    setTitle(tr("intro.title.eula"));
    setLeftButtonText(tr("intro.button.eula.reject"));
    setRightButtonText(tr("intro.button.eula.accept"));

    m_browser->append(readTextFile(themePath() + QStringLiteral("/intro/") + fileName));
    configureReadOnlyBrowser(m_browser);
    // A disabled browser handles neither keys nor mouse, so it cannot take them from the frame's
    // own navigation.
    m_browser->setEnabled(false);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

    const int width = introContentWidth();
    // Width and margin must be set before size() is read, because the height depends on where the
    // lines wrap. A text 2400 high gets a minimum of 3400 here, and resizeEvent() later lowers
    // that to 2442.
    m_browser->document()->setTextWidth(width);
    m_browser->document()->setDocumentMargin(0);
    m_browser->setMinimumHeight(int(m_browser->document()->size().height()) + 1000);
    m_browser->setFixedWidth(width);
    m_browser->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_browser, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    m_layout->setContentsMargins(0, 0, 0, 0);
    setLayout(m_layout);
    m_layout->invalidate();
    m_layout->activate();
}

// Uses the same formula as the frame's content width and then takes off the scroll bar; change
// both together, or the text will no longer fit its column. Five units of 300 with a spacer of 10
// give 920, less a bar of 16 makes 904. With a single unit the sum is -10, and contentWidth() is
// used instead.
int IntroEula::introContentWidth() const
{
    const int shown = qMin(ScreenGeometryUtils::unitCount() - 1, 3);
    const int width = shown * ScreenGeometryUtils::defaultUnitWidth() + (shown - 1) * ScreenGeometryUtils::spacerWidth();
    return (width > 0 ? width : contentWidth()) - scrollBarWidth();
}

void IntroEula::resizeEvent(QResizeEvent *event)
{
    ContentPage::resizeEvent(event);
    // Normally taken from the screen units and not from the event, so the sizes set here do not
    // lead to ever new resizes.
    const int width = introContentWidth();
    m_browser->document()->setTextWidth(width);
    m_browser->setMinimumHeight(int(m_browser->document()->size().height()) + 42);
    m_browser->setFixedWidth(width);
    m_browser->setContentsMargins(0, 0, 0, 0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Tells the surrounding layout that the size hint may have changed with the new minimum
    // height.
    updateGeometry();
}

InstructionView::InstructionView(const QString &title, const QString &text, const QString &picture)
    : m_layout(new QGridLayout),
      m_browser(nullptr)
{
    setObjectName(QStringLiteral("InstructionView"));
    setPageType(7);
    setTitle(tr("intro.title.instructions"));
    setLeftButtonText(tr("intro.button.about.instructions.back"));
    setRightButtonText(tr("intro.button.about.instructions.continue"));

    // Heading and text are our own translations and may carry markup.
    const QStringList lines = {
        QStringLiteral("<meta http-equiv='Content-Type' content='text/html; charset=iso-8859-15'>"),
        QStringLiteral("<HTML><HEAD><link rel='stylesheet' type='text/css' href='theme.css'></HEAD><BODY>"),
        QStringLiteral("<P CLASS='heading_2'>%1</P>").arg(title),
        QStringLiteral("<BR/>"),
        QStringLiteral("<P CLASS='body_text'>%1</P>").arg(text),
        QStringLiteral("<BR/>"),
        QStringLiteral("<IMG SRC=\"%1\">").arg(picture),
        QStringLiteral("<BR/>"),
        QStringLiteral("</BODY></HTML>"),
    };
    // Made without a parent; setLayout() at the end makes it a child of this page.
    m_browser = new OvTextBrowser;
    m_browser->setObjectName(QStringLiteral("InstructionView-TextBrowser"));
    m_browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_browser->setText(lines.join(QLatin1Char('\n')));
    const int width = contentWidth() - scrollBarWidth();
    m_browser->document()->setTextWidth(width);
    m_browser->document()->setDocumentMargin(0);
    // Measured before the picture is registered, so the picture's height is added separately
    // below: a text of 400 and a picture of 300 give a minimum height of 700.
    m_textHeight = int(m_browser->document()->size().height());

    if (!picture.isEmpty()) {
        const QPixmap image(introPictureDirectory() + picture);
        if (!image.isNull()) {
            const QPixmap scaled = image.scaledToWidth(width - 20, Qt::FastTransformation);
            // The resource name must equal the IMG SRC text above, as the document finds the
            // pixmap by it. With a width of 620, an 800x400 picture is registered at 600x300.
            m_browser->document()->addResource(QTextDocument::ImageResource, QUrl(picture), scaled);
            m_pictureHeight = scaled.height();
        }
    }
    m_browser->setMinimumHeight(m_textHeight + m_pictureHeight);
    m_browser->setFixedWidth(width);
    m_browser->setContentsMargins(0, 0, 0, 0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_browser, 0, 0);
    setLayout(m_layout);
}

void InstructionView::resizeEvent(QResizeEvent *event)
{
    // Only the margins are reset. Text width and heights keep the values from the constructor, so
    // the text is not wrapped anew.
    ContentPage::resizeEvent(event);
    m_browser->setContentsMargins(0, 0, 0, 0);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

IntroReceiver::IntroReceiver()
{
    setObjectName(QStringLiteral("IntroReceiver"));
    setPageType(8);
    setTitle(tr("intro.title.receiver"));
    setLeftButtonText(tr("intro.button.about.instructions.back"));
    setRightButtonText(tr("intro.button.about.instructions.continue"));
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    m_pictureDirectory = introPictureDirectory();
    const Properties *properties = ThemeHandler::instance()->getProperties(QStringLiteral("intro.properties"));
    const std::string font =
        properties ? properties->getString("receiver-text-font", "Arial, 80, 1, 0;") : std::string("Arial, 80, 1, 0;");
    m_textFont = ScreenGeometryUtils::parseFont(QString::fromStdString(font), true);
    // Comes last, because it uses the picture directory and the font set above.
    buildLayout();
}

void IntroReceiver::buildLayout()
{
    struct Step
    {
        const char *number;
        const char *picture;
        const char *text;
    };
    // Table order is row order. QT_TR_NOOP only marks the keys for translation; the lookup is done
    // by tr() when the label is made, so the static table does not depend on the language.
    static const Step steps[] = {
        {"Number_1@2x.png", "TurnReceiverOn.png", QT_TR_NOOP("intro.receiver.info.turnon")},
        {"Number_2@2x.png", "SelectNetwork.png", QT_TR_NOOP("intro.receiver.info.network")},
        {"Number_3@2x.png", "ReturnToOrvane.png", QT_TR_NOOP("intro.receiver.info.return")},
    };
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    const int spacing = qRound(ScreenGeometryUtils::scaled(50));
    grid->setHorizontalSpacing(spacing);
    grid->setVerticalSpacing(qRound(ScreenGeometryUtils::scaled(100)));
    int row = 0;
    for (const Step &step : steps) {
        auto *number = new QLabel(this);
        number->setPixmap(scaledPicture(m_pictureDirectory + QLatin1String(step.number)));
        auto *picture = new QLabel(this);
        picture->setPixmap(scaledPicture(m_pictureDirectory + QLatin1String(step.picture)));
        // The text takes what the pictures leave of the content column.
        const int pictures = number->sizeHint().width() + picture->sizeHint().width() + 2 * spacing;
        // The double spacing covers the two gaps between the three columns. With a content width
        // of 920, pictures of 80 and 400 and a spacing of 50, 340 remains, which an upper limit of
        // 300 cuts to 300. If the pictures are wider than the column the result is 1, not a
        // negative width.
        const int textWidth = qBound(1, contentWidth() - pictures, qRound(ScreenGeometryUtils::scaled(300)));
        auto *text = new QLabel(tr(step.text), this);
        text->setFont(m_textFont);
        text->setObjectName(QStringLiteral("IntroReceiver-text-widget"));
        text->setFocusPolicy(Qt::NoFocus);
        text->setContentsMargins(0, 0, 0, 0);
        // With the width fixed and word wrap on, a long translation grows downwards and does not
        // widen the column.
        text->setFixedWidth(textWidth);
        text->setWordWrap(true);
        text->show();
        grid->addWidget(number, row, 1, Qt::AlignLeft);
        grid->addWidget(picture, row, 2, Qt::AlignLeft);
        grid->addWidget(text, row, 3, Qt::AlignLeft);
        ++row;
    }
    setLayout(grid);
}
