/*
 * Shows the details of one media item: a header with logo, text lines and picture, and a
 * description under it. ExtrMediaInfoWidget holds a programme header and a clip header, picks one
 * by the object's type, passes it the list and the object, and then writes the description. A
 * change of that text fires textChanged, and the connected slot sizes the pane to the document and
 * reports the total height. Both headers keep the full title in m_title and cut the label text
 * from it to fit beside the picture. Fonts, colours and some sizes come from theme properties with
 * built-in fallbacks.
 */
#include "orvanetv/extr_media_widgets.h"

#include "orvanetv/clip_object.h"
#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/log.h"
#include "orvanetv/media_list.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/progress_indicators.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Preview pictures are scaled to the header's height(), so this minimum is also the lower bound
// for their height.
const int HEADER_MINIMUM_HEIGHT = 140;
const int LOGO_TO_NAME_SPACING = 10;
const int NAME_TO_TITLE_SPACING = 10;
const int LINE_SPACING = 2;

// The theme readers accept null properties and then return the fallback. The explicit std::string
// gives both arms of the conditional one type.
QString themeString(const Properties *properties, const char *key, const char *fallback)
{
    return QString::fromStdString(properties ? properties->getString(key, fallback) : std::string(fallback));
}

int themeInt(const Properties *properties, const char *key, int fallback)
{
    return properties ? properties->getInt(key, fallback) : fallback;
}

QFont themeFont(const Properties *properties, const char *key, const char *fallback)
{
    return ScreenGeometryUtils::parseFont(themeString(properties, key, fallback), true);
}

QColor themeColour(const Properties *properties, const char *key, const char *fallback)
{
    return ScreenGeometryUtils::parseColor(themeString(properties, key, fallback), QColor(Qt::white));
}

// Names and titles come from plug-ins and the web: never markup.
QLabel *createTextLabel()
{
    auto *label = new QLabel;
    // QLabel's default, Qt::AutoText, guesses the format and would render a title that looks like
    // rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString elided(const QLabel *label, const QString &text, int width)
{
    // A picture wider than the header makes the remaining width negative; it is raised to 0 before
    // eliding. With 800 pixels of header and a 200 pixel picture, the title gets 600.
    return QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, qMax(0, width));
}

// Logo above the name: the top row of both headers.
QHBoxLayout *createTopRow(QLabel *logo, QLabel *name)
{
    // One horizontal row with the logo first and the name after it. The trailing stretch takes the
    // spare width, so the two stay together at the start of the row.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(logo, 0, Qt::AlignCenter);
    row->addSpacing(LOGO_TO_NAME_SPACING);
    row->addWidget(name, 0, Qt::AlignCenter);
    row->addStretch();
    return row;
}

QVBoxLayout *createTextColumn(QHBoxLayout *topRow)
{
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(topRow);
    column->addSpacing(NAME_TO_TITLE_SPACING);
    return column;
}

// The gap follows the line, so the last line of a column has one below it too.
void addLine(QVBoxLayout *column, QWidget *line)
{
    column->addWidget(line);
    column->addSpacing(LINE_SPACING);
}

} // namespace

// --- programme header ------------------------------------------------------------

ExtrProgramInfoWidget::ExtrProgramInfoWidget(Properties *properties, QWidget *parent)
    : ExtrMediaWidget(parent)
    , m_properties(properties)
    , m_logoLabel(new QLabel)
    , m_serviceLabel(createTextLabel())
    , m_previewLabel(new QLabel)
    , m_titleLabel(createTextLabel())
    , m_timeLabel(createTextLabel())
    , m_logoHeight(themeInt(properties, "channel-logo-height", 32))
    , m_progress(new ProgramProgressWidget(properties))
{
    setObjectName(QStringLiteral("ExtrProgramInfoWidget"));

    QHBoxLayout *topRow = createTopRow(m_logoLabel, m_serviceLabel);
    // Keeps the top row at full logo height even when the logo is smaller or not set yet.
    m_serviceLabel->setMinimumHeight(m_logoHeight);
    QVBoxLayout *column = createTextColumn(topRow);
    addLine(column, m_titleLabel);
    addLine(column, m_timeLabel);
    addLine(column, m_progress);
    // The labels were created without a parent. Installing the column on the container makes them
    // its children, and setLayout(outer) below does the same for the container and the picture
    // label, so all are deleted with this widget.
    auto *container = new QWidget;
    container->setLayout(column);

    auto *outer = new QHBoxLayout;
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(container);
    outer->addWidget(m_previewLabel);
    setLayout(outer);
    setMinimumHeight(HEADER_MINIMUM_HEIGHT);

    ExtrWidgetFactory::setLookAndFeel(m_timeLabel, themeFont(properties, "duration-text-font", "Arial, 15, 1, 0;"),
                                      themeColour(properties, "duration-text-font-color", "FFFFFF"));
    ExtrWidgetFactory::setLookAndFeel(m_serviceLabel, themeFont(properties, "service-text-font", "Arial, 15, 1, 0;"),
                                      themeColour(properties, "service-text-font-color", "FFFFFF"));
    ExtrWidgetFactory::setLookAndFeel(m_titleLabel, themeFont(properties, "program-text-font", "Arial, 20, 1, 0;"),
                                      themeColour(properties, "program-text-font-color", "FFFFFF"));
    setFocusPolicy(Qt::NoFocus);
}

ExtrProgramInfoWidget::~ExtrProgramInfoWidget() = default;

void ExtrProgramInfoWidget::setMediaContent(MediaList *list, MediaObject *object)
{
    // qobject_cast yields null for a null pointer as well as for a foreign type, so the test below
    // covers both cases.
    m_program = qobject_cast<OvProgram *>(object);
    auto *service = qobject_cast<OvService *>(list);
    if (!service || !m_program)
        return;
    m_progress->setProgram(m_program);
    showProgram(service, m_program);
}

void ExtrProgramInfoWidget::showProgram(OvService *service, OvProgram *program)
{
    if (!service || !program)
        return;
    QPixmap logo = service->getScaledLogo(service, 0, 0);
    if (logo.isNull())
        logo = service->getScaledDefaultLogo(service, 0, 0);
    // Logos are only ever shrunk. With the fallback limit of 32, a 120 by 64 logo becomes 60 by
    // 32, while one 20 pixels high keeps its size.
    if (logo.height() > m_logoHeight)
        logo = logo.scaledToHeight(m_logoHeight, Qt::FastTransformation);
    m_logoLabel->setPixmap(logo);
    // Stops the layout from squeezing the logo when the name beside it is long.
    m_logoLabel->setMinimumWidth(logo.width());

    const QPixmap picture = service->getScaledLogo(program, 0, height());
    if (!picture.isNull()) {
        m_previewLabel->setPixmap(picture);
        // Resized by hand because the layout runs later, while the title fitting below reads the
        // label's width() at once.
        m_previewLabel->resize(picture.size());
    }
    m_serviceLabel->setText(service->getTitle());
    m_timeLabel->setText(m_progress->getTimeText(program));
    // The full title is stored apart from the label, so a later fit to a wider space can bring
    // back characters that an earlier one cut off.
    m_title = program->getTitle();
    elideTitle(picture.isNull() ? width() : width() - m_previewLabel->width());
}

void ExtrProgramInfoWidget::elideTitle(int available)
{
    m_titleLabel->setText(elided(m_titleLabel, m_title, available));
}

void ExtrProgramInfoWidget::setPreviewImage(const QPixmap &picture)
{
    // A null pixmap cannot be scaled, so it is passed on as it is and empties the label.
    const QPixmap scaled = picture.isNull() ? picture : picture.scaledToHeight(height(), Qt::FastTransformation);
    m_previewLabel->setPixmap(scaled);
    m_previewLabel->resize(scaled.size());
    if (!picture.isNull() && m_program)
        elideTitle(width() - m_previewLabel->width());
}

void ExtrProgramInfoWidget::clearContent()
{
    m_logoLabel->setPixmap(QPixmap());
    m_previewLabel->setPixmap(QPixmap());
    m_serviceLabel->clear();
    m_titleLabel->clear();
    m_timeLabel->clear();
    m_progress->clearProgram();
    // With no current programme, setPreviewImage still shows a picture but leaves the title alone.
    m_program = nullptr;
    m_title.clear();
}

// --- clip header -----------------------------------------------------------------

ExtrClipInfoWidget::ExtrClipInfoWidget(Properties *properties, QWidget *parent)
    : ExtrMediaWidget(parent)
    , m_properties(properties)
    , m_logoLabel(new QLabel)
    , m_listTitleLabel(createTextLabel())
    , m_previewLabel(new QLabel)
    , m_titleLabel(createTextLabel())
    , m_durationLabel(createTextLabel())
    , m_uploaderLabel(createTextLabel())
    , m_viewCountLabel(createTextLabel())
    , m_outerLayout(new QHBoxLayout)
    , m_logoHeight(themeInt(properties, "channel-logo-height", 32))
{
    setObjectName(QStringLiteral("ExtrClipInfoWidget"));

    QVBoxLayout *column = createTextColumn(createTopRow(m_logoLabel, m_listTitleLabel));
    addLine(column, m_titleLabel);
    addLine(column, m_uploaderLabel);
    addLine(column, m_viewCountLabel);
    addLine(column, m_durationLabel);
    auto *container = new QWidget;
    container->setLayout(column);

    // This layout is a member, unlike the programme header's outer layout, because
    // setPreviewVisible takes the picture label out of it and puts it back.
    m_outerLayout->setContentsMargins(0, 0, 0, 0);
    m_outerLayout->setSpacing(0);
    m_outerLayout->addWidget(container);
    m_outerLayout->addWidget(m_previewLabel);
    setLayout(m_outerLayout);
    setMinimumHeight(HEADER_MINIMUM_HEIGHT);

    // The view count line combines this font with the service colour, and the uploader line shares
    // the title's font and colour, so a theme cannot style those two lines separately.
    const QFont durationFont = themeFont(properties, "duration-text-font", "Arial, 15, 0, 0;");
    const QColor serviceColour = themeColour(properties, "service-text-font-color", "FFFFFF");
    const QFont programFont = themeFont(properties, "program-text-font", "Arial, 20, 1, 0;");
    const QColor programColour = themeColour(properties, "program-text-font-color", "FFFFFF");
    ExtrWidgetFactory::setLookAndFeel(m_durationLabel, durationFont,
                                      themeColour(properties, "duration-text-font-color", "FFFFFF"));
    ExtrWidgetFactory::setLookAndFeel(m_viewCountLabel, durationFont, serviceColour);
    ExtrWidgetFactory::setLookAndFeel(m_listTitleLabel, themeFont(properties, "service-text-font", "Arial, 15, 1, 0;"),
                                      serviceColour);
    ExtrWidgetFactory::setLookAndFeel(m_titleLabel, programFont, programColour);
    ExtrWidgetFactory::setLookAndFeel(m_uploaderLabel, programFont, programColour);
    setFocusPolicy(Qt::NoFocus);
}

// While the preview is visible the label is a child of this widget and QWidget's destructor
// deletes it. Only the detached label needs the explicit delete, so m_previewVisible must stay in
// step with the label's parent.
ExtrClipInfoWidget::~ExtrClipInfoWidget()
{
    // Out of the layout, the picture label has no parent left.
    if (!m_previewVisible)
        delete m_previewLabel;
}

void ExtrClipInfoWidget::setMediaContent(MediaList *list, MediaObject *object)
{
    // Only TYPE_CLIP objects are taken. Any other type, and null, returns early and leaves the
    // labels and m_clip unchanged.
    if (!object || object->getObjectType() != MediaObject::TYPE_CLIP)
        return;
    m_clip = qobject_cast<ClipObject *>(object);
    if (m_clip)
        showClip(list, m_clip);
}

void ExtrClipInfoWidget::showClip(MediaList *list, ClipObject *clip)
{
    if (!list || !clip)
        return;
    m_durationLabel->setText(tr("extras.clip.info.duration%1").arg(clip->getDurationTimeString()));
    m_uploaderLabel->setText(clip->getUploader());
    // The count is passed as the n argument of tr(), which replaces %n and lets the translation
    // choose the plural form.
    m_viewCountLabel->setText(tr("extras.clip.info.viewcount%n", nullptr, clip->getViewCount()));

    // The list is asked for a logo of the wanted height, so no scaling step follows here as it
    // does in the programme header.
    const QPixmap logo = list->getScaledDefaultLogo(clip, 0, m_logoHeight);
    m_logoLabel->setPixmap(logo);
    m_logoLabel->setMinimumWidth(logo.width());

    const QPixmap picture = list->getScaledLogo(clip, 0, height());
    if (!picture.isNull()) {
        m_previewLabel->setPixmap(picture);
        m_previewLabel->resize(picture.size());
    }
    m_listTitleLabel->setMinimumHeight(m_logoHeight);
    m_listTitleLabel->setText(list->getTitle());
    m_title = clip->getTitle();
    // The condition groups as (preview hidden or no picture): either one gives the title the full
    // width, otherwise the picture's width is taken off.
    elideTitle(!m_previewVisible || picture.isNull() ? width() : width() - picture.width());
}

void ExtrClipInfoWidget::elideTitle(int available)
{
    m_titleLabel->setText(elided(m_titleLabel, m_title, available));
}

void ExtrClipInfoWidget::setPreviewVisible(bool visible)
{
    // Past this check the state really changes, so the label is attached or detached once per
    // change and never twice in a row.
    if (visible == m_previewVisible)
        return;
    m_previewVisible = visible;
    if (visible) {
        m_outerLayout->addWidget(m_previewLabel);
        // The label was hidden explicitly when it was taken out, and adding it to a layout does
        // not undo that.
        m_previewLabel->show();
    } else {
        m_outerLayout->removeWidget(m_previewLabel);
        m_previewLabel->hide();
        // removeWidget drops only the layout entry and leaves the parent as it was. From here
        // until the label is added back, this object owns it without a parent, and the destructor
        // relies on that.
        m_previewLabel->setParent(nullptr);
    }
}

void ExtrClipInfoWidget::setPreviewImage(const QPixmap &picture)
{
    // The picture is dropped, not kept for later: after setPreviewVisible(true) the caller has to
    // pass it again.
    if (!m_previewVisible) {
        ORVANE_WARNING("setPreviewImage() - widget not showing preview widget");
        return;
    }
    const QPixmap scaled = picture.isNull() ? picture : picture.scaledToHeight(height(), Qt::FastTransformation);
    m_previewLabel->setPixmap(scaled);
    m_previewLabel->resize(scaled.size());
    // The picture is already on the label at this point; without a clip only the fitting of the
    // title is skipped.
    if (!m_clip) {
        ORVANE_WARNING("setPreviewImage() - invalid current clip");
        return;
    }
    // A null picture removes the preview and gives the title the full width again.
    elideTitle(scaled.isNull() ? width() : width() - scaled.width());
}

void ExtrClipInfoWidget::resizeEvent(QResizeEvent *event)
{
    // Without a clip there is no title to fit.
    if (m_clip)
        elideTitle(m_previewVisible ? event->size().width() - m_previewLabel->width() : event->size().width());
    ExtrMediaWidget::resizeEvent(event);
}

void ExtrClipInfoWidget::clearContent()
{
    m_durationLabel->clear();
    m_listTitleLabel->clear();
    m_titleLabel->clear();
    m_uploaderLabel->clear();
    m_viewCountLabel->clear();
    m_logoLabel->setPixmap(QPixmap());
    m_previewLabel->setPixmap(QPixmap());
    // Resetting the clip also stops resizeEvent from fitting a title until the next clip arrives.
    m_clip = nullptr;
    m_title.clear();
}

// --- header and description ------------------------------------------------------

ExtrMediaInfoWidget::ExtrMediaInfoWidget(Properties *properties, QWidget *parent)
    : ExtrMediaWidget(parent)
    , m_properties(properties)
    , m_layout(new QVBoxLayout)
    , m_programWidget(new ExtrProgramInfoWidget(properties, this))
    , m_clipWidget(new ExtrClipInfoWidget(properties, this))
    , m_description(new QTextEdit(this))
    , m_spacer(themeInt(properties, "info-to-description-area-spacer", 14))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The layout starts as spacer, description, stretch. The headers are children of this widget
    // but stay outside the layout until useHeader inserts one at index 0, above the spacer.
    m_layout->addSpacing(m_spacer);
    m_layout->addWidget(m_description);
    m_layout->addStretch();
    // The casts give the braced list a single element type; with two different pointer types it
    // could not be deduced.
    for (ExtrMediaWidget *header : {static_cast<ExtrMediaWidget *>(m_programWidget),
                                    static_cast<ExtrMediaWidget *>(m_clipWidget)}) {
        header->hide();
        // The fixed vertical policy keeps a header at its hinted height, so spare height goes to
        // the rest of the column.
        header->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    }
    m_description->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::NoFocus);
    setLayout(m_layout);
    m_descriptionFont = themeFont(properties, "description-text-font", "Arial, 15, 0, 0;");
    ExtrWidgetFactory::setLookAndFeel(m_description, m_descriptionFont);
    m_description->setReadOnly(true);
    m_description->setAutoFormatting(QTextEdit::AutoAll);
    connect(m_description, &QTextEdit::textChanged, this, &ExtrMediaInfoWidget::slot_fitHeightToDocument);
}

ExtrMediaInfoWidget::~ExtrMediaInfoWidget() = default;

// Both headers are taken out first, so calling this twice with the same header still leaves one
// entry at the top. removeWidget does nothing for a widget the layout does not hold, and the
// unused header remains a child of this widget, ready for the next switch.
void ExtrMediaInfoWidget::useHeader(ExtrMediaWidget *header, ExtrMediaWidget *other)
{
    m_headerWidget = header;
    m_layout->removeWidget(other);
    m_layout->removeWidget(header);
    m_layout->insertWidget(0, header);
    other->hide();
    header->show();
}

void ExtrMediaInfoWidget::setMediaContent(MediaList *list, MediaObject *object)
{
    // A null object leaves the header and the description as they were.
    if (!object) {
        ORVANE_WARNING("setMediaContent() - invalid media object");
        return;
    }
    switch (object->getObjectType()) {
    case MediaObject::TYPE_TV_PROGRAM:
    case MediaObject::TYPE_RADIO_PROGRAM:
        useHeader(m_programWidget, m_clipWidget);
        m_programWidget->setMediaContent(list, object);
        break;
    case MediaObject::TYPE_CLIP:
    case MediaObject::TYPE_PLAYLIST:
        useHeader(m_clipWidget, m_programWidget);
        m_clipWidget->setMediaContent(list, object);
        break;
    default:
        ORVANE_WARNING("setMediaContent() - unknown media type");
        break;
    }
    // This comes after the header switch because setting the text triggers
    // slot_fitHeightToDocument, which adds the height of the header that is current at that
    // moment.
    setDescription(object->getDescription());
}

void ExtrMediaInfoWidget::setPreviewImage(const QPixmap &picture)
{
    // Only the clip header receives pictures this way; the programme header gets its own from the
    // service in showProgram.
    m_clipWidget->setPreviewImage(picture);
}

void ExtrMediaInfoWidget::clearContent()
{
    m_description->clear();
    // Both headers are emptied, whichever one is showing, so neither brings old content back at
    // the next switch.
    m_programWidget->clearContent();
    m_clipWidget->clearContent();
    m_programWidget->hide();
    m_clipWidget->hide();
}

void ExtrMediaInfoWidget::setClipPreviewVisible(bool visible)
{
    m_clipWidget->setPreviewVisible(visible);
}

QString ExtrMediaInfoWidget::descriptionHtml(const QString &text)
{
    // Escaping has to come first: done after the replacement, it would turn the inserted paragraph
    // tags into visible text. Two lines separated by a newline become two paragraphs, and angle
    // brackets in the source text show up literally.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<p>"));
    return html;
}

void ExtrMediaInfoWidget::setDescription(const QString &text)
{
    m_description->setHtml(descriptionHtml(text));
    update();
}

void ExtrMediaInfoWidget::showNoData()
{
    // This also fires textChanged, so the pane is fitted to the message just as it is to a
    // description.
    m_description->setPlainText(tr("extras.info.nodata"));
}

void ExtrMediaInfoWidget::resizeEvent(QResizeEvent *event)
{
    // The maximum widths keep a long title or line of text from making a child wider than the
    // pane.
    const int width = event->size().width();
    m_programWidget->setMaximumWidth(width);
    m_clipWidget->setMaximumWidth(width);
    m_description->setMaximumWidth(width);
    m_description->resize(width, m_description->height());
    ExtrMediaWidget::resizeEvent(event);
}

// The text is wrapped at the viewport's width first, since the document's height depends on it.
// isVisibleTo asks whether the header would show once this pane does, so its height counts even
// while the pane itself is off screen, where isVisible would return false.
void ExtrMediaInfoWidget::slot_fitHeightToDocument()
{
    QTextDocument *document = m_description->document();
    document->setTextWidth(m_description->viewport()->width());
    const int documentHeight = document->size().toSize().height();
    // A header hidden for an item without one takes no room.
    const int header = m_headerWidget && m_headerWidget->isVisibleTo(this) ? m_headerWidget->height() : 0;
    // The minimum stops the layout from shrinking the editor below its text.
    m_description->setMinimumHeight(documentHeight);
    m_description->resize(width(), documentHeight);
    // With a header of 140, the fallback spacer of 14 and a document of 200, the total is 354.
    const int total = header + m_spacer + documentHeight;
    // This leads to resizeEvent, which changes widths but not the text, so the slot is not
    // triggered again.
    resize(width(), total);
    // Tells a parent layout that the size hint may have changed; the signal carries the new height
    // to listeners.
    updateGeometry();
    emit signal_heightChanged(total);
}
