#pragma once

#include "orvanetv/content_page.h"

#include <QFont>

class OvTextBrowser;
class QGridLayout;

// The licence page of the wizard: the theme's "intro/<file>" in a read-only
// browser, Reject on the left, Accept on the right.
class IntroEula : public ContentPage
{
    Q_OBJECT

public:
    explicit IntroEula(const QString &fileName);

    void leftButtonClicked() override { emit signal_eula_accepted(false); }
    void rightButtonClicked() override { emit signal_eula_accepted(true); }

    OvTextBrowser *browser() const { return m_browser; }

signals:
    void signal_eula_accepted(bool accepted);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int introContentWidth() const;

    QGridLayout *m_layout;
    OvTextBrowser *m_browser;
};

// One instruction: heading, paragraph and a picture of the theme's
// "intro/images/" folder. Title, text and picture name come translated.
class InstructionView : public ContentPage
{
    Q_OBJECT

public:
    InstructionView(const QString &title, const QString &text, const QString &picture);

    OvTextBrowser *browser() const { return m_browser; }
    bool hasPicture() const { return m_pictureHeight > 0; }
    int textHeight() const { return m_textHeight; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QGridLayout *m_layout;
    OvTextBrowser *m_browser;
    int m_textHeight = 0;
    int m_pictureHeight = 0;
};

// The Wi-Fi receiver steps: turn it on, join its network, come back.
class IntroReceiver : public ContentPage
{
    Q_OBJECT

public:
    IntroReceiver();

    QString pictureDirectory() const { return m_pictureDirectory; }

private:
    void buildLayout();

    QString m_pictureDirectory;
    QFont m_textFont;
};

// The theme folder with a trailing separator, then "intro/images/".
QString introPictureDirectory();
