// Text from the air, plug-ins and servers is shown as the characters it
// holds: markup in it is neither obeyed nor followed to a resource.
#include "orvanetv/ctx_notification_card.h"
#include "orvanetv/extr_media_widgets.h"
#include "orvanetv/extr_widget_factory.h"
#include "orvanetv/progress_indicators.h"
#include "orvanetv/text_widgets.h"

#include "toolkit_fixture.h"

#include <QGraphicsTextItem>
#include <QLabel>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>

#include <functional>

using orvane_test::ToolkitTest;

namespace {

// /dev/zero as a picture would read until memory runs out.
QStringList hostileTexts()
{
    // The third entry is already escaped: it must come out with its &lt; and &gt; intact, which
    // fails if a widget decodes entities. The last entry puts 4096 unbroken letters between bold
    // tags, so length must not cut the text either.
    return {
        QStringLiteral("<img src=\"/dev/zero\">"),
        QStringLiteral("<a href=\"http://127.0.0.1:1/\">here</a>"),
        QStringLiteral("&lt;b&gt;not bold&lt;/b&gt;"),
        QStringLiteral("A") + QChar(0x01) + QChar(0x07) + QChar(0x1b) + QStringLiteral("[31mB") + QChar(0x7f),
        QStringLiteral("<b>") + QString(4096, QLatin1Char('W')) + QStringLiteral("</b>"),
    };
}

// What a label shows: its text when plain, the parsed document otherwise.
QString shownBy(const QLabel *label)
{
    // A label in plain format draws its string without parsing, so the string is the answer.
    if (label->textFormat() == Qt::PlainText)
        return label->text();
    // In the automatic format QLabel itself asks mightBeRichText, so the same question is asked
    // here to follow its choice.
    if (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()))
        return label->text();
    // Otherwise the string is parsed as HTML. A tag that is obeyed disappears from the plain text,
    // and the comparison with the input then fails.
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

struct Shown {
    const char *where;
    std::function<QString(const QString &)> show;
};

class OutsideTextTest : public ToolkitTest
{
};

TEST_F(OutsideTextTest, EveryTextWidgetShowsTheLiteralCharacters)
{
    const Shown widgets[] = {
        {"notification card message",
         [](const QString &text) {
             // The message is a longer text that starts with the probe. The suffix of 17
             // characters is cut off again, leaving the probe for the comparison.
             CtxNotificationCard card;
             card.setNotification("Reminder", text, text + " is starting now.", false, false, false, QString(),
                                  QString());
             return card.messageBrowser()->toPlainText().chopped(int(strlen(" is starting now.")));
         }},
        {"notification card heading",
         [](const QString &text) {
             CtxNotificationCard card;
             card.setNotification(text, text, QString(), false, false, false, QString(), QString());
             return card.headingText()->textItem()->toPlainText();
         }},
        {"text area",
         [](const QString &text) {
             TextArea area;
             area.setText(text);
             return area.textItem()->toPlainText();
         }},
        {"factory label",
         [](const QString &text) {
             std::unique_ptr<QLabel> label(ExtrWidgetFactory::createLabel(text, QFont(), Qt::white));
             return shownBy(label.get());
         }},
        {"label set after its look",
         [](const QString &text) {
             // The look is applied while the label is still empty, so the literal format has to
             // survive a later setText.
             QLabel label;
             ExtrWidgetFactory::setLookAndFeel(&label, QFont(), Qt::white);
             label.setText(text);
             return shownBy(&label);
         }},
        {"progress info label",
         [](const QString &text) {
             ProgressInfoAreaLogic area(QStringLiteral("probe"));
             auto *label = area.findChild<QLabel *>();
             label->setText(text);
             return shownBy(label);
         }},
        {"extras description",
         [](const QString &text) {
             QTextDocument document;
             // This helper returns HTML, so parsing it back must undo the escaping exactly.
             document.setHtml(ExtrMediaInfoWidget::descriptionHtml(text));
             return document.toPlainText();
         }},
    };
    // Seven widgets times five texts give 35 checks, and each show call builds a fresh widget, so
    // nothing carries over. The message is cut to 40 characters to keep the long text out of the
    // output.
    for (const Shown &widget : widgets)
        for (const QString &text : hostileTexts())
            EXPECT_EQ(widget.show(text), text) << widget.where << ": " << text.left(40).toStdString();
}

} // namespace
